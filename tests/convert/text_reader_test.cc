/*
 * Checks the text reader on files written to a temporary folder. read_all drains a reader under a
 * captured standard output, and the chunks it collects are compared with a hand-written table and
 * with the whole-buffer model. Expected chunks are noted with a bare LF and go through
 * written_form first, because the reader delivers CR LF. The later tests cover refused files,
 * failing reads and a stop in the middle of a file.
 */
#include "convert/text_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/convert/page_model.h"
#include "tests/convert/test_helpers.h"
#include "tests/support/files.h"

namespace pagemigrate {
namespace {

using namespace std::string_literals;
using convert_test::CHUNK_LIMIT;
using convert_test::StdoutCapture;
using testing::TempFolder;
using testing::write_file;

// last starts as CHUNK, so a reader that never ends within the bound shows up as not END.
// stays_ended is put to the test only after END and stays true for other outcomes.
struct ReadResult {
  std::vector<std::string> chunks;
  ChunkRead last = ChunkRead::CHUNK;
  bool stays_ended = true;
  std::string console;
};

ReadResult read_all(const std::string& path, MessageId read_failure = MessageId::INPUT_PAGE_READ_FAILED) {
  ReadResult result;
  StdoutCapture capture;
  TextReader reader(path, read_failure, platform::standalone_work().stop);
  // Throws because a fatal gtest assertion cannot be used in a function that returns a value.
  // Unwinding destroys the capture, which restores standard output before the failure is reported.
  if (!reader.open()) throw std::runtime_error("cannot open " + path);
  Chunk chunk;
  // The bound only keeps a looping reader from hanging the run.
  for (int guard = 0; guard < 1000000; ++guard) {
    result.last = read_chunk(reader, chunk);
    if (result.last != ChunkRead::CHUNK) break;
    // Each chunk gets a string of its own, since the same Chunk is handed to the next read.
    result.chunks.emplace_back(chunk.text());
  }
  if (result.last == ChunkRead::END) {
    // Reading past the end must be harmless: two further calls have to answer END again with an
    // empty chunk.
    for (int again = 0; again < 2; ++again) {
      if (read_chunk(reader, chunk) != ChunkRead::END || chunk.size != 0) result.stays_ended = false;
    }
  }
  result.console = capture.finish();
  return result;
}

// The reader hands text out as it is written: CRs dropped, LF as CR LF.
std::vector<std::string> written_form(const std::vector<std::string>& chunks) {
  std::vector<std::string> written;
  for (const std::string& chunk : chunks) written.push_back(convert_test::model_crlf(chunk));
  return written;
}

::testing::AssertionResult same_chunks(const std::vector<std::string>& expected,
                                       const std::vector<std::string>& actual) {
  // Contents are compared before counts, so a wrong cut is reported at the first chunk it spoils
  // and not just as a different total.
  for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    if (auto same = convert_test::same_bytes(expected[i], actual[i]); !same) {
      return ::testing::AssertionFailure() << "chunk " << i << ": " << same.message();
    }
  }
  if (expected.size() == actual.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected.size() << " chunks, got " << actual.size();
}

struct ChunkCase {
  const char* name;
  std::string file;
  std::vector<std::string> chunks;
};

// gtest prints parameters through this. The name is enough, as some cases hold more than 20000
// bytes.
void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }

std::string x(std::size_t n) { return std::string(n, 'x'); }

// Each case gives the bytes on disk and the chunks expected with bare LFs. In
// limit_counts_bytes_after_cr_drop, 100 and 10139 bytes around a CR make exactly 10239 once it is
// dropped, so "y\n" starts a new chunk. The s suffix in zero_bytes_kept matters: a plain literal
// would end at its first zero byte.
const std::vector<ChunkCase> CHUNK_CASES = {
    {"empty_file", "", {}},
    {"lines_keep_their_lf", "a\nb\n", {"a\n", "b\n"}},
    {"last_line_without_lf", "a\nb", {"a\n", "b"}},
    {"every_cr_dropped", "\ra\r\n\rb\r\rc\r", {"a\n", "bc"}},
    {"only_crs_is_empty", "\r\r\r", {}},
    // The literal is cut after \x1a so that the escape ends there.
    // clang-format off
    {"eof_mark_ends_file", "a\nb\x1a" "c\nd\n", {"a\n", "b"}},
    {"eof_mark_first", "\x1a" "a\n", {}},
    // clang-format on
    {"eof_mark_after_lf", "a\n\x1a\n", {"a\n"}},
    {"zero_bytes_kept", "\0\n a\0b\0"s, {"\0\n"s, " a\0b\0"s}},
    {"empty_lines", "\n\r\n\n", {"\n", "\n", "\n"}},
    {"line_one_short_of_limit", x(CHUNK_LIMIT - 1) + "\n", {x(CHUNK_LIMIT - 1) + "\n"}},
    {"lf_after_full_chunk_is_its_own_chunk", x(CHUNK_LIMIT) + "\nb", {x(CHUNK_LIMIT), "\n", "b"}},
    {"line_one_over_limit", x(CHUNK_LIMIT + 1) + "\n", {x(CHUNK_LIMIT), "x\n"}},
    {"line_of_two_chunks_exactly", x(2 * CHUNK_LIMIT), {x(CHUNK_LIMIT), x(CHUNK_LIMIT)}},
    {"limit_counts_bytes_after_cr_drop", x(100) + "\r" + x(CHUNK_LIMIT - 100) + "y\n", {x(CHUNK_LIMIT), "y\n"}},
    {"cr_right_after_full_chunk", x(CHUNK_LIMIT) + "\r\n", {x(CHUNK_LIMIT), "\n"}},
    // The literal is cut after \x1a so that the escape ends there.
    // clang-format off
    {"eof_mark_right_after_full_chunk", x(CHUNK_LIMIT) + "\x1a" "y", {x(CHUNK_LIMIT)}},
    // clang-format on
};

class TextReaderChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(TextReaderChunks, DeliversExpectedChunks) {
  const ChunkCase& c = GetParam();
  TempFolder tmp;
  write_file(tmp / "file.txt", c.file);
  const ReadResult read = read_all(tmp / "file.txt");
  EXPECT_TRUE(same_chunks(written_form(c.chunks), read.chunks));
  EXPECT_EQ(read.last, ChunkRead::END);
  EXPECT_TRUE(read.stays_ended);
  EXPECT_EQ(read.console, "");
  // The cases themselves must agree with the model the boundary tests rely on.
  EXPECT_TRUE(same_chunks(c.chunks, convert_test::model_chunks(c.file))) << "model disagrees";
}

// The case name becomes part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TextReaderChunks, ::testing::ValuesIn(CHUNK_CASES),
                         [](const ::testing::TestParamInfo<ChunkCase>& param) { return param.param.name; });

TEST(TextReaderBoundaries, MatchesWholeBufferModelAroundBlockAndChunkLimits) {
  TempFolder tmp;
  std::vector<testing::Page> files = convert_test::boundary_pages();
  // The insert is read by the same rules as a page, so it joins the list as one more file.
  files.push_back({"insert", convert_test::boundary_insert()});
  for (const testing::Page& file : files) {
    SCOPED_TRACE(file.name);
    write_file(tmp / "file.txt", file.bytes);
    const ReadResult read = read_all(tmp / "file.txt");
    EXPECT_EQ(read.last, ChunkRead::END);
    EXPECT_TRUE(same_chunks(written_form(convert_test::model_chunks(file.bytes)), read.chunks));
  }
}

TEST(TextReaderFiles, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TempFolder tmp;
  std::filesystem::create_directory(tmp / "folder");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a reader
  // that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  for (const char* name : {"missing", "folder", "fifo"}) {
    SCOPED_TRACE(name);
    StdoutCapture capture;
    TextReader reader(tmp / name, MessageId::INPUT_PAGE_READ_FAILED, platform::standalone_work().stop);
    // Kept in a variable and checked only after the capture is finished, so a failure report
    // cannot end up in the captured text.
    const bool opened = static_cast<bool>(reader.open());
    const std::string console = capture.finish();
    EXPECT_FALSE(opened);
    // The caller names the failure; the reader stays silent.
    EXPECT_EQ(console, "");
  }
}

TEST(TextReaderFiles, OpensToolPathWithBackslashSeparators) {
  TempFolder tmp;
  write_file(tmp / "sub/file.txt", "a\r\n");
  // On a POSIX system a backslash is an ordinary character in a file name. Passed on unchanged,
  // this path would name a single odd entry next to the temporary folder and the open would fail.
  const ReadResult read = read_all(tmp.path() + "\\sub\\file.txt");
  EXPECT_EQ(read.chunks, std::vector<std::string>{"a\r\n"});
}

TEST(TextReaderFiles, ReadErrorIsReportedWithTheReadersOwnMessage) {
  if (!convert_test::unreadable_file_fails_here()) GTEST_SKIP() << "no failing read here";
  // Two different messages show that the reader prints the one it was given and not a fixed one.
  for (const MessageId id : {MessageId::INPUT_PAGE_READ_FAILED, MessageId::INSERT_FILE_READ_FAILED}) {
    const ReadResult read = read_all(convert_test::UNREADABLE_FILE, id);
    EXPECT_EQ(read.last, ChunkRead::READ_FAILED);
    // The very first read fails, so no chunk may come out before READ_FAILED.
    EXPECT_TRUE(read.chunks.empty());
    EXPECT_EQ(read.console, convert_test::console_message(id, convert_test::UNREADABLE_FILE));
  }
}

// Once its work is to stop, a reader reads no further: what it holds still
// comes out, then STOP_REQUESTED, with nothing printed, well before the end.
TEST(TextReaderFiles, ReadsNoFurtherOnceItsWorkIsToStop) {
  TempFolder tmp;
  // Four blocks without a line end: chunks are cut by the limit alone, and plenty of the file is
  // still unread when the stop comes.
  write_file(tmp / "long.txt", std::string(4 * TextReader::READ_SIZE, 'x'));
  platform::StopToken stop;
  StdoutCapture capture;
  TextReader reader(tmp / "long.txt", MessageId::INPUT_PAGE_READ_FAILED, stop);
  ASSERT_TRUE(reader.open());
  Chunk chunk;
  // One chunk is taken before the stop, so that the reader already holds text from its first
  // block.
  ASSERT_EQ(read_chunk(reader, chunk), ChunkRead::CHUNK);
  stop.abandon_work(true);
  std::size_t after_stop = 0;
  ChunkRead read;
  while ((read = read_chunk(reader, chunk)) == ChunkRead::CHUNK) after_stop += chunk.size;
  EXPECT_EQ(read, ChunkRead::STOP_REQUESTED);
  // The chunk taken before the stop came out of the first block, so what remains of that block is
  // less than READ_SIZE. Reading on through the other three would push the sum past it.
  EXPECT_LT(after_stop, TextReader::READ_SIZE);
  EXPECT_EQ(capture.finish(), "");
}

}  // namespace
}  // namespace pagemigrate
