/*
 * Runs the real conversion and the model on the same bytes and compares result, console text and
 * output file. Standard output is captured around the conversion alone and given back before
 * anything is checked. The two probes let a test find out first whether its I/O error can be had
 * on this system.
 */
#include "tests/convert/test_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "common/console.h"
#include "convert/convert_page.h"
#include "tests/convert/page_model.h"
#include "tests/support/files.h"

namespace pagemigrate::convert_test {

bool unreadable_file_fails_here() {
  const int fd = ::open(UNREADABLE_FILE, O_RDONLY);
  // A file that cannot even be opened is no use here: the tests need the open to work and the read
  // to fail.
  if (fd < 0) return false;
  char byte = 0;
  const ssize_t got = ::read(fd, &byte, 1);
  ::close(fd);
  return got < 0;
}

bool full_device_fails_here() {
  const int fd = ::open(FULL_DEVICE, O_WRONLY);
  if (fd < 0) return false;
  const ssize_t put = ::write(fd, "x", 1);
  // Kept before close, which may change errno.
  const int error = errno;
  ::close(fd);
  return put < 0 && error == ENOSPC;
}

StdoutCapture::StdoutCapture() {
  // Text still in the stdio buffer would otherwise be flushed into the capture later.
  std::fflush(stdout);
  std::string name = (std::filesystem::temp_directory_path() / "pagemigrate-stdout-XXXXXX").string();
  file_ = ::mkstemp(name.data());
  if (file_ < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name.c_str());
  saved_ = ::dup(STDOUT_FILENO);
  if (saved_ < 0 || ::dup2(file_, STDOUT_FILENO) < 0) throw std::runtime_error("cannot redirect stdout");
}

StdoutCapture::~StdoutCapture() { finish(); }

std::string StdoutCapture::finish() {
  std::string captured;
  // Already finished: a second call, such as the destructor's, answers an empty string and leaves
  // the descriptors alone.
  if (saved_ < 0) return captured;
  // Must come before descriptor 1 is restored, or buffered text would miss the capture.
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
  saved_ = -1;
  ::lseek(file_, 0, SEEK_SET);
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file_, buffer, sizeof buffer);
    if (got <= 0) break;
    captured.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(file_);
  file_ = -1;
  return captured;
}

std::string console_message(MessageId id, std::string_view path) { return model_crlf(format_message(id, path)); }

std::set<MessageId> expect_converted_as_model(const std::vector<testing::Page>& pages, const std::string& insert) {
  testing::TempFolder tmp;
  testing::write_file(tmp / "insert.txt", insert);
  std::set<MessageId> outcomes;
  for (const testing::Page& page : pages) {
    testing::write_file(tmp / "page.htm", page.bytes);
    for (const std::int32_t count : {0, 2}) {
      SCOPED_TRACE(page.name + " count " + std::to_string(count));
      StdoutCapture capture;
      const int result = convert_page(tmp / "page.htm", tmp / "out.htm", tmp / "insert.txt", count);
      // Finished before the first EXPECT, so that failure reports go to the real output.
      const std::string console = capture.finish();
      const ModelResult expected = model_convert(page.bytes, insert, count);
      EXPECT_EQ(result, expected.result);
      EXPECT_EQ(console, console_message(expected.message, tmp / "page.htm"));
      EXPECT_TRUE(same_bytes(expected.output, testing::read_file(tmp / "out.htm")));
      // Taken from the model, so the set tells which outcomes the pages should reach, even when a
      // check above failed.
      outcomes.insert(expected.message);
    }
  }
  return outcomes;
}

}  // namespace pagemigrate::convert_test
