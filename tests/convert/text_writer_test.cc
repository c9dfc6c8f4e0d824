/*
 * Checks the text writer through the files it leaves and the console text it causes. Each test
 * creates a writer with a Source, passes it text already in written form and then closes it or
 * lets it go out of scope. Sizes are chosen around WRITE_BLOCK to separate text that is only
 * pending from text that has been flushed. The failure tests write to a full device and expect one
 * message however many calls fail.
 */
#include "convert/text_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/status.h"
#include "tests/convert/page_model.h"
#include "tests/convert/test_helpers.h"
#include "tests/support/files.h"

namespace pagemigrate {
namespace {

using convert_test::console_message;
using convert_test::FULL_DEVICE;
using convert_test::StdoutCapture;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// The cases below are sized around the writer's block.
constexpr std::size_t WRITE_BLOCK = TextWriter::FLUSH_SIZE;

// The file a writer's output is made from; only its permission bits count.
class Source {
 public:
  // The file has to exist before it can be opened; it stays empty because its content is not used.
  Source() {
    write_file(tmp_ / "source.htm", "");
    EXPECT_TRUE(file_.open(tmp_ / "source.htm"));
  }
  const platform::InputFile& file() const { return file_; }

 private:
  // Declared before file_, so that it is destroyed after it and the folder outlives the open file.
  TempFolder tmp_;
  platform::InputFile file_;
};

TEST(TextWriter, WritesTextAsItIsAndAddsNothingAtClose) {
  TempFolder tmp;
  const Source source;
  TextWriter writer(tmp / "out.txt", platform::standalone_work());
  ASSERT_TRUE(writer.create(source.file()));
  // The empty piece must change nothing, and the lone "b" must not gain a line end.
  for (const char* text : {"a\r\n", "b", "", "\r\n\r\n", "c"}) EXPECT_EQ(write_text(writer, text), OK);
  EXPECT_EQ(close_text(writer), OK);
  EXPECT_EQ(read_file(tmp / "out.txt"), "a\r\nb\r\n\r\nc");
}

TEST(TextWriter, KeepsEveryByteAcrossFlushes) {
  TempFolder tmp;
  // Pieces in written form (LF as CR LF), sized to put the pending text just
  // short of, exactly at and far past the writer's block.
  const std::vector<std::string> pieces = {
      "a\n",
      convert_test::pattern(WRITE_BLOCK - 4),
      "x",
      "\n",
      std::string(40000, '\n'),
      convert_test::short_lines(3 * WRITE_BLOCK + 1000, false),
      "",
      std::string("\0zero\n", 6),
      "tail",
  };
  const Source source;
  TextWriter writer(tmp / "out.txt", platform::standalone_work());
  ASSERT_TRUE(writer.create(source.file()));
  std::string all;
  // Pending text grows to 3 bytes, then to WRITE_BLOCK - 1, exactly WRITE_BLOCK with "x", and two
  // past it with the next line end. The 40000 LFs become 80000 bytes in one call. The piece with a
  // zero byte has its length given as 6, since it would otherwise be read as empty.
  for (const std::string& piece : pieces) {
    const std::string written = convert_test::model_crlf(piece);
    EXPECT_EQ(write_text(writer, written), OK);
    all += written;
  }
  EXPECT_EQ(close_text(writer), OK);
  EXPECT_TRUE(convert_test::same_bytes(all, read_file(tmp / "out.txt")));
}

TEST(TextWriter, CreateEmptiesAnExistingFile) {
  TempFolder tmp;
  write_file(tmp / "out.txt", "old content\r\n");
  const Source source;
  TextWriter writer(tmp / "out.txt", platform::standalone_work());
  ASSERT_TRUE(writer.create(source.file()));
  // Nothing is written in between, so any old byte still in the file would show.
  EXPECT_EQ(close_text(writer), OK);
  EXPECT_EQ(read_file(tmp / "out.txt"), "");
}

TEST(TextWriter, CreateFailsSilentlyWhenFolderIsMissing) {
  TempFolder tmp;
  StdoutCapture capture;
  const Source source;
  TextWriter writer(tmp / "missing/out.txt", platform::standalone_work());
  // Only the answer tells of the failure; the console is checked to be empty once the capture is
  // over.
  const bool created = static_cast<bool>(writer.create(source.file()));
  const std::string console = capture.finish();
  EXPECT_FALSE(created);
  EXPECT_EQ(console, "");
}

// Failure paths leave a writer unclosed; what was written must still land.
TEST(TextWriter, UnclosedWriterStillWritesWhatIsPending) {
  TempFolder tmp;
  {
    // The inner scope destroys the writer before the file is read. Three bytes and a "b" are far
    // too few to cause a flush, so they can reach the file only through the destructor.
    const Source source;
    TextWriter writer(tmp / "out.txt", platform::standalone_work());
    ASSERT_TRUE(writer.create(source.file()));
    EXPECT_EQ(write_text(writer, "a\r\nb"), OK);
  }
  EXPECT_EQ(read_file(tmp / "out.txt"), "a\r\nb");
}

TEST(TextWriterFailure, SmallOutputFailsAtCloseWithOneMessage) {
  if (!convert_test::full_device_fails_here()) GTEST_SKIP() << "no full device here";
  StdoutCapture capture;
  // Both start as the opposite of what is expected, so a create that fails cannot pass the checks
  // below.
  int written = FAILED;
  int closed = OK;
  {
    const Source source;
    TextWriter writer(FULL_DEVICE, platform::standalone_work());
    if (writer.create(source.file())) {
      // Three bytes only become pending, so this still answers OK; the device refuses them when
      // close_text flushes.
      written = write_text(writer, "a\r\n");
      closed = close_text(writer);
    }
  }
  // The writer is gone by now, so a second message from its destructor would be captured too and
  // break the comparison.
  const std::string console = capture.finish();
  EXPECT_EQ(written, OK);
  EXPECT_EQ(closed, FAILED);
  EXPECT_EQ(console, console_message(MessageId::OUTPUT_PAGE_WRITE_FAILED, FULL_DEVICE));
}

TEST(TextWriterFailure, FailedFlushIsReportedOnceAndSticks) {
  if (!convert_test::full_device_fails_here()) GTEST_SKIP() << "no full device here";
  StdoutCapture capture;
  std::vector<int> results;
  {
    const Source source;
    TextWriter writer(FULL_DEVICE, platform::standalone_work());
    if (writer.create(source.file())) {
      // One byte more than the block forces a flush, and so the failure, within this call.
      results.push_back(write_text(writer, std::string(WRITE_BLOCK + 1, 'x')));
      // Short enough to be held as pending, yet it must fail as well: after one failed flush the
      // writer accepts nothing more.
      results.push_back(write_text(writer, "more\r\n"));
      results.push_back(write_text(writer, std::string(WRITE_BLOCK + 1, 'y')));
      results.push_back(close_text(writer));
    }
  }
  const std::string console = capture.finish();
  // Four entries also prove that create worked, since the list would be empty otherwise.
  EXPECT_EQ(results, (std::vector<int>{FAILED, FAILED, FAILED, FAILED}));
  EXPECT_EQ(console, console_message(MessageId::OUTPUT_PAGE_WRITE_FAILED, FULL_DEVICE));
}

}  // namespace
}  // namespace pagemigrate
