// Feeds one page, one insert file and one count to convert_page and compares
// every byte it leaves (the output page, the console, the result) with the
// in-memory reference. Any difference aborts, which the fuzzer keeps as a crash.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/status.h"
#include "convert/convert_page.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/files.h"
#include "tests/support/reference_conversion.h"

namespace {

namespace fs = std::filesystem;
using pagemigrate::MessageId;
using pagemigrate::reference::Outcome;
using pagemigrate::testing::read_file;
using pagemigrate::testing::write_file;

// A folder of this process's own, so parallel fuzzing jobs never share files;
// it goes after a replay, but libFuzzer ends its runs without destructors.
struct Workspace {
  pagemigrate::testing::TempFolder folder{"pagemigrate-fuzz-"};
  std::string page = folder / "page.html";
  std::string insert = folder / "insert.txt";
  std::string output = folder / "out.html";
  std::string console_file = folder / "console";
  int console = -1;

  // The converter writes its messages to descriptor 1; they are caught in a
  // file so that they can be checked, and kept off the fuzzer's terminal.
  Workspace() {
    console = ::open(console_file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (console < 0 || ::dup2(console, STDOUT_FILENO) < 0) std::abort();
  }
};

Workspace& workspace() {
  static Workspace instance;
  return instance;
}

std::string output_page(const std::string& path) { return fs::exists(path) ? read_file(path) : "(no output page)"; }

std::string console_line(MessageId id, const std::string& path) {
  std::string line = pagemigrate::format_message(id, path);
  line.pop_back();
  return line.append("\r\n");
}

std::string expected_console(Outcome outcome, const Workspace& w) {
  switch (outcome) {
    case Outcome::CONVERTED:
      return console_line(MessageId::PAGE_CONVERTED, w.page);
    case Outcome::NOT_CONVERTED:
      return console_line(MessageId::PAGE_NOT_CONVERTED, w.page);
    case Outcome::BLOCK_NEVER_ENDS:
      return console_line(MessageId::INPUT_PAGE_CONTENT_WRONG, w.page);
    case Outcome::INSERT_MISSING:
      return console_line(MessageId::INSERT_FILE_OPEN_FAILED, w.insert);
  }
  std::abort();
}

int expected_result(Outcome outcome) {
  return outcome == Outcome::CONVERTED || outcome == Outcome::NOT_CONVERTED ? pagemigrate::OK : pagemigrate::FAILED;
}

void fail_if_different(const char* what, const std::string& expected, const std::string& actual) {
  if (expected == actual) return;
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  std::fprintf(stderr, "%s differs from the reference: %zu bytes expected, %zu written, first difference at %zu\n",
               what, expected.size(), actual.size(), at);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Workspace& w = workspace();
  const pagemigrate::fuzz::Case c = pagemigrate::fuzz::split_input({reinterpret_cast<const char*>(data), size});
  write_file(w.page, c.page);
  ::unlink(w.insert.c_str());
  if (c.insert) write_file(w.insert, *c.insert);
  ::unlink(w.output.c_str());
  if (::ftruncate(w.console, 0) != 0) std::abort();

  const int result = pagemigrate::convert_page(w.page, w.output, w.insert, c.skip_record_count);
  const auto reference = pagemigrate::reference::convert(c.page, c.insert, c.skip_record_count);

  fail_if_different("the output page", reference.output, output_page(w.output));
  fail_if_different("the console", expected_console(reference.outcome, w), read_file(w.console_file));
  if (result != expected_result(reference.outcome)) {
    std::fprintf(stderr, "convert_page answered %d\n", result);
    std::abort();
  }
  return 0;
}
