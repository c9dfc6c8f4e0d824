/*
 * Runs pages through conversion, check and comparison on real files in a temporary folder. The
 * table of cases spells out the line, marker, tag and chunk rules by hand and holds the model to
 * them as well; the boundary tests then take the model's word for pages too many to write down.
 * The tests after those make files fail to open, read or write, or stop the work part-way, and
 * look at the messages given and the files left behind.
 */
#include "convert/convert_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/status.h"
#include "convert/text_writer.h"
#include "platform/platform.h"
#include "tests/convert/page_model.h"
#include "tests/convert/test_helpers.h"
#include "tests/support/files.h"

namespace pagemigrate {
namespace {

using namespace std::string_literals;
using convert_test::CHUNK_LIMIT;
using convert_test::console_message;
using convert_test::same_bytes;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

// The three messages the table's cases end with; CONTENT_WRONG is the one that goes with FAILED,
// the other two go with OK.
constexpr MessageId NOT_CONVERTED = MessageId::PAGE_NOT_CONVERTED;
constexpr MessageId CONVERTED = MessageId::PAGE_CONVERTED;
constexpr MessageId CONTENT_WRONG = MessageId::INPUT_PAGE_CONTENT_WRONG;

struct Outcome {
  int result;
  std::string console;
};

// Uses the overload of convert_page that prints its message itself, so the console text can be
// compared; tests that look at report lines pass a Report to the other one. The result is taken
// before the capture is finished, so the text covers the whole conversion.
Outcome run_convert(const std::string& input, const std::string& output, const std::string& insert,
                    std::int32_t count) {
  convert_test::StdoutCapture capture;
  const int result = convert_page(input, output, insert, count);
  return {result, capture.finish()};
}

// These strings have to stay above PAGE_CASES, which is built from them at start-up: objects at
// namespace scope in one file are initialised in the order they are defined.
const std::string S(convert_test::START_MARKER);
const std::string E(convert_test::END_MARKER);
// One line-break tag as it appears in the output, 6 bytes with its line end; a count of 3 gives
// BR3 after a body line.
const std::string BR = "<BR>\r\n";
const std::string BR3 = BR + BR + BR;

// Filler without a line end, used to bring a marker or a body line exactly to a chunk's limit, or
// one byte to either side of it.
std::string x(std::size_t n) { return std::string(n, 'x'); }

std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// count is the number of line-break tags wanted after each body line below the block. output holds
// the exact bytes expected in the file, also for the cases whose result is FAILED.
struct PageCase {
  const char* name;
  std::string page;
  std::string insert;
  std::int32_t count;
  std::string output;
  MessageId message;
  int result;
};

// gtest finds this through the argument's type and prints the case's name with a failure; without
// it the struct would be shown as raw bytes.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

// The first three lines begin with <BODY in capitals and get tags, even <BODYX, as nothing after
// those five characters is looked at. The last two, in lower case and after a space, get none.
const std::string BODY_LINES = "<BODY bgcolor=x>\n<BODY>\n<BODYX\n<body>\n <BODY>\n";

// CRs are dropped and each LF is written as CR LF, so "a\rb\r\n" becomes "ab\r\n". Markers are
// matched at the start of a chunk, not just of a line: after exactly CHUNK_LIMIT filler bytes the
// start marker counts, after one more or one fewer it is plain text. In the case of one full
// chunk, <BODY takes 5 bytes and CHUNK_LIMIT - 5 filler bytes complete it, so the LF falls into
// the next chunk and the tag is written before the line end.
const std::vector<PageCase> PAGE_CASES = {
    // name, page, insert, count, output, message, result

    // Pages without a block are copied by the line rules alone.
    {"empty_page", "", "I\n", 0, "", NOT_CONVERTED, OK},
    {"lf_endings", "a\nb\n", "I\n", 0, "a\r\nb\r\n", NOT_CONVERTED, OK},
    {"crlf_endings", "a\r\nb\r\n", "I\n", 0, "a\r\nb\r\n", NOT_CONVERTED, OK},
    {"mixed_endings", "a\r\nb\nc\r\n", "I\n", 0, "a\r\nb\r\nc\r\n", NOT_CONVERTED, OK},
    {"lone_cr_disappears", "a\rb\r\n\rc\n", "I\n", 0, "ab\r\nc\r\n", NOT_CONVERTED, OK},
    {"cr_only_endings_join_lines", "a\rb\r", "I\n", 0, "ab", NOT_CONVERTED, OK},
    {"last_line_stays_without_lf", "a\nb", "I\n", 0, "a\r\nb", NOT_CONVERTED, OK},
    // The literal is cut after \x1a so that the escape ends there.
    // clang-format off
    {"eof_mark_hides_the_rest", "a\nb\x1a" "c\n" + S + "\n" + E + "\n", "I\n", 0, "a\r\nb", NOT_CONVERTED, OK},
    {"eof_mark_first", "\x1a" "a\n", "I\n", 0, "", NOT_CONVERTED, OK},
    // clang-format on
    {"zero_bytes_kept", "a\0b\n\0\n\0"s, "I\n", 0, "a\0b\r\n\0\r\n\0"s, NOT_CONVERTED, OK},
    {"body_lines_untagged_without_block", "<BODY>\na\n", "I\n", 3, "<BODY>\r\na\r\n", NOT_CONVERTED, OK},

    // The first block gives way to the insert file.
    {"page_is_exactly_the_block", S + "\n" + E + "\n", "I\n", 0, "I\r\n", CONVERTED, OK},
    {"lines_around_block_copied", "a\n" + S + "\nold\n" + E + "\nb\n", "I1\nI2\n", 0, "a\r\nI1\r\nI2\r\nb\r\n",
     CONVERTED, OK},
    {"end_marker_last_without_lf", "a\n" + S + "\nold\n" + E, "I\n", 0, "a\r\nI\r\n", CONVERTED, OK},
    {"empty_insert", "a\n" + S + "\nold\n" + E + "\nb\n", "", 0, "a\r\nb\r\n", CONVERTED, OK},
    {"insert_with_crlf", "a\n" + S + "\n" + E + "\nb\n", "I1\r\nI2\r\n", 0, "a\r\nI1\r\nI2\r\nb\r\n", CONVERTED, OK},
    // The literal is cut after \x1a so that the escape ends there.
    // clang-format off
    {"insert_lone_cr_and_eof_mark", "a\n" + S + "\n" + E + "\nb\n", "I\r1\n\x1a" "junk\n", 0,
     "a\r\nI1\r\nb\r\n", CONVERTED, OK},
    // clang-format on
    {"insert_without_lf_joins_next_line", "a\n" + S + "\n" + E + "\nb\n", "I", 0, "a\r\nIb\r\n", CONVERTED, OK},
    {"zero_bytes_in_page_and_insert", "a\0\n"s + S + "\n" + E + "\n\0b\n"s, "i\0j\n"s, 0, "a\0\r\ni\0j\r\n\0b\r\n"s,
     CONVERTED, OK},

    // Markers count only at the very start of a line, spelled exactly.
    {"start_after_space_ignored", " " + S + "\n" + E + "\n", "I\n", 0, " " + S + "\r\n" + E + "\r\n", NOT_CONVERTED,
     OK},
    {"start_after_tab_ignored", "\t" + S + "\n" + E + "\n", "I\n", 0, "\t" + S + "\r\n" + E + "\r\n", NOT_CONVERTED,
     OK},
    {"start_lower_case_ignored", "<!--pelmar start-->\n" + E + "\n", "I\n", 0, "<!--pelmar start-->\r\n" + E + "\r\n",
     NOT_CONVERTED, OK},
    {"start_cut_short_ignored", "<!--PELMAR start--\n" + E + "\n", "I\n", 0, "<!--PELMAR start--\r\n" + E + "\r\n",
     NOT_CONVERTED, OK},
    {"cr_inside_start_dropped_before_matching", "<!--PELMAR st\rart-->\n" + E + "\n", "I\n", 0, "I\r\n", CONVERTED, OK},
    {"start_with_trailing_text", "a\n" + S + " tail\nold\n" + E + "\nb\n", "I\n", 0, "a\r\nI\r\nb\r\n", CONVERTED, OK},
    {"end_on_start_line_does_not_end_block", S + E + "\nold\n" + E + "\nb\n", "I\n", 0, "I\r\nb\r\n", CONVERTED, OK},
    {"end_only_on_start_line", "a\n" + S + E + "\nb\n", "I\n", 0, "a\r\nI\r\n", CONTENT_WRONG, FAILED},
    {"end_with_trailing_text", S + "\n" + E + " tail\nb\n", "I\n", 0, "I\r\nb\r\n", CONVERTED, OK},
    {"indented_end_does_not_end_block", S + "\n " + E + "\nold\n" + E + "\nb\n", "I\n", 0, "I\r\nb\r\n", CONVERTED, OK},
    {"lower_case_end_does_not_end_block", S + "\n<!--pelmar end-->\n", "I\n", 0, "I\r\n", CONTENT_WRONG, FAILED},
    {"end_before_block_copied", E + "\na\n" + S + "\n" + E + "\nb\n", "I\n", 0, E + "\r\na\r\nI\r\nb\r\n", CONVERTED,
     OK},
    {"second_block_copied_and_tagged", "a\n" + S + "\n1\n" + E + "\nb\n" + S + "\n<BODY>\n" + E + "\n", "I\n", 1,
     "a\r\nI\r\nb\r\n" + S + "\r\n<BODY>\r\n" + BR + E + "\r\n", CONVERTED, OK},

    // A page that ends inside its block keeps what was written so far.
    {"page_ends_inside_block", "a\n" + S + "\nold\n", "I\n", 0, "a\r\nI\r\n", CONTENT_WRONG, FAILED},
    {"page_ends_on_start_line", "a\n" + S, "I\n", 0, "a\r\nI\r\n", CONTENT_WRONG, FAILED},
    {"eof_mark_inside_block", "a\n" + S + "\nold\x1a" + E + "\n", "I\n", 0, "a\r\nI\r\n", CONTENT_WRONG, FAILED},

    // Body lines below the block get the line-break tags.
    {"body_lines_count_3", S + "\n" + E + "\n" + BODY_LINES, "", 3,
     "<BODY bgcolor=x>\r\n" + BR3 + "<BODY>\r\n" + BR3 + "<BODYX\r\n" + BR3 + "<body>\r\n <BODY>\r\n", CONVERTED, OK},
    {"body_lines_count_0", S + "\n" + E + "\n" + BODY_LINES, "", 0,
     "<BODY bgcolor=x>\r\n<BODY>\r\n<BODYX\r\n<body>\r\n <BODY>\r\n", CONVERTED, OK},
    {"body_lines_negative_count", S + "\n" + E + "\n<BODY>\n", "", -1, "<BODY>\r\n", CONVERTED, OK},
    {"body_before_and_inside_block_untagged", "<BODY>\n" + S + "\n<BODY>\n" + E + "\n<BODY>\n", "I\n", 2,
     "<BODY>\r\nI\r\n<BODY>\r\n" + BR + BR, CONVERTED, OK},
    {"insert_lines_untagged", S + "\n" + E + "\n<BODY>\n", "<BODY>\n", 1, "<BODY>\r\n<BODY>\r\n" + BR, CONVERTED, OK},
    {"body_tags_beyond_one_flush", S + "\n" + E + "\n<BODY>\nb\n", "I\n", 20000,
     "I\r\n<BODY>\r\n" + repeat(BR, 20000) + "b\r\n", CONVERTED, OK},
    {"body_last_line_without_lf", S + "\n" + E + "\n<BODY>", "I\n", 1, "I\r\n<BODY>" + BR, CONVERTED, OK},

    // Long lines arrive as chunks, and every chunk is a line of its own.
    {"start_at_first_chunk_boundary", x(CHUNK_LIMIT) + S + x(15000) + "\n" + E + "\nb\n", "I\n", 0,
     x(CHUNK_LIMIT) + "I\r\nb\r\n", CONVERTED, OK},
    {"start_at_second_chunk_boundary", x(2 * CHUNK_LIMIT) + S + x(5000) + "\n" + E + "\nb\n", "I\n", 0,
     x(2 * CHUNK_LIMIT) + "I\r\nb\r\n", CONVERTED, OK},
    {"start_one_before_chunk_boundary_ignored", x(CHUNK_LIMIT - 1) + S + "\n" + E + "\n", "I\n", 0,
     x(CHUNK_LIMIT - 1) + S + "\r\n" + E + "\r\n", NOT_CONVERTED, OK},
    {"start_one_after_chunk_boundary_ignored", x(CHUNK_LIMIT + 1) + S + "\n" + E + "\n", "I\n", 0,
     x(CHUNK_LIMIT + 1) + S + "\r\n" + E + "\r\n", NOT_CONVERTED, OK},
    {"chunk_limit_counted_after_cr_drop", x(5000) + "\r" + x(CHUNK_LIMIT - 5000) + S + "\n" + E + "\n", "I\n", 0,
     x(CHUNK_LIMIT) + "I\r\n", CONVERTED, OK},
    {"end_at_chunk_boundary_ends_block", S + "\n" + x(CHUNK_LIMIT) + E + "\nb\n", "I\n", 0, "I\r\nb\r\n", CONVERTED,
     OK},
    {"body_line_of_one_full_chunk_tagged_before_its_lf", S + "\n" + E + "\n<BODY" + x(CHUNK_LIMIT - 5) + "\nb\n", "", 1,
     "<BODY" + x(CHUNK_LIMIT - 5) + BR + "\r\nb\r\n", CONVERTED, OK},
    {"body_at_chunk_boundary_tagged", S + "\n" + E + "\n" + x(CHUNK_LIMIT) + "<BODY>\n", "", 1,
     x(CHUNK_LIMIT) + "<BODY>\r\n" + BR, CONVERTED, OK},
};

class ConvertPageTable : public ::testing::TestWithParam<PageCase> {};

TEST_P(ConvertPageTable, WritesExpectedPage) {
  const PageCase& c = GetParam();
  TempFolder tmp;
  write_file(tmp / "page.htm", c.page);
  write_file(tmp / "insert.txt", c.insert);
  const Outcome run = run_convert(tmp / "page.htm", tmp / "out.htm", tmp / "insert.txt", c.count);
  EXPECT_EQ(run.result, c.result);
  // In each of the table's outcomes the message names the input page, also when the page ends
  // inside its block.
  EXPECT_EQ(run.console, console_message(c.message, tmp / "page.htm"));
  // Compared for FAILED cases too: page_ends_inside_block must still leave its first line and the
  // inserted one in the file.
  EXPECT_TRUE(same_bytes(c.output, read_file(tmp / "out.htm")));

  // The boundary tests trust the model; it has to agree with every case here.
  const convert_test::ModelResult model = convert_test::model_convert(c.page, c.insert, c.count);
  // A failure here with the checks above passing means the model is what departs from the rule,
  // not the conversion.
  EXPECT_TRUE(same_bytes(c.output, model.output)) << "model disagrees";
  EXPECT_EQ(model.message, c.message) << "model disagrees";
  EXPECT_EQ(model.result, c.result) << "model disagrees";
}

// The names become part of the test names, where gtest takes only letters, digits and underscores
// and wants no duplicates, so a new case's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, ConvertPageTable, ::testing::ValuesIn(PAGE_CASES),
                         [](const ::testing::TestParamInfo<PageCase>& param) { return param.param.name; });

// All pages go through the same page.htm and out.htm, so bytes left over from a longer output
// before would show up as a mismatch.
TEST(ConvertPageBoundaries, MatchesWholeBufferModelAroundBlockAndChunkLimits) {
  TempFolder tmp;
  const std::string insert = convert_test::boundary_insert();
  write_file(tmp / "insert.txt", insert);
  std::set<MessageId> outcomes;
  for (const testing::Page& page : convert_test::boundary_pages()) {
    SCOPED_TRACE(page.name);
    write_file(tmp / "page.htm", page.bytes);
    const Outcome run = run_convert(tmp / "page.htm", tmp / "out.htm", tmp / "insert.txt", 2);
    const convert_test::ModelResult expected = convert_test::model_convert(page.bytes, insert, 2);
    EXPECT_EQ(run.result, expected.result);
    EXPECT_EQ(run.console, console_message(expected.message, tmp / "page.htm"));
    EXPECT_TRUE(same_bytes(expected.output, read_file(tmp / "out.htm")));
    // Collects the model's message rather than the program's, so the guard after the loop speaks
    // of the fixture alone, whatever the conversion did.
    outcomes.insert(expected.message);
  }
  // Guards the fixture: every outcome must be among the pages.
  EXPECT_EQ(outcomes, (std::set<MessageId>{NOT_CONVERTED, CONVERTED, CONTENT_WRONG}));
}

// A CR that no LF follows, before the end-of-file mark ends the text.
bool model_has_lone_cr(std::string_view page) {
  // Without a mark find gives npos, and substr then keeps the whole page. With one, a CR right
  // before the mark becomes the last byte and so counts as lone.
  page = page.substr(0, page.find('\x1a'));
  for (std::size_t cr = page.find('\r'); cr != std::string_view::npos; cr = page.find('\r', cr + 1)) {
    // The size is tested first, because a CR in the last place has no byte after it to look at. In
    // "a\r\nb\rc" the CR at 1 is followed by LF and passed over, and the one at 4 is followed by c
    // and answers true.
    if (cr + 1 == page.size() || page[cr + 1] != '\n') return true;
  }
  return false;
}

// A line that begins another block after the first block's end.
bool model_has_second_block(std::string_view page) {
  // The two flags give three phases: before the first block, inside it, and after it. in_block is
  // set for the first block only, and first_done never goes back to false.
  bool first_done = false;
  bool in_block = false;
  // Goes by the model's chunks rather than by lines, since a marker that follows CHUNK_LIMIT bytes
  // of one long line counts as well.
  for (const std::string& chunk : convert_test::model_chunks(page)) {
    if (!first_done && !in_block && chunk.starts_with(convert_test::START_MARKER)) {
      in_block = true;
    } else if (in_block && chunk.starts_with(convert_test::END_MARKER)) {
      // A start marker met while in_block is set matches no branch, so one inside the first block
      // is not taken for a second block.
      in_block = false;
      first_done = true;
    } else if (first_done && chunk.starts_with(convert_test::START_MARKER)) {
      // The start marker is enough; whether the second block is ever ended makes no difference.
      return true;
    }
  }
  return false;
}

// The check reads as the conversion does and counts what it would write:
// the same size, the same failure, no output, and what the rules do quietly.
TEST(CheckPageBoundaries, CountsWhatTheConversionWritesAndWritesNothing) {
  TempFolder tmp;
  const std::string insert = convert_test::boundary_insert();
  write_file(tmp / "insert.txt", insert);
  const std::string page_path = tmp / "page.htm";
  const std::string output = tmp / "never.htm";
  const std::string insert_path = tmp / "insert.txt";
  // Holds pairs of the lone CR warning and the second block warning, in that order, for the guards
  // after the loop.
  std::set<std::pair<bool, bool>> warnings;
  for (const testing::Page& page : convert_test::boundary_pages()) {
    SCOPED_TRACE(page.name);
    write_file(page_path, page.bytes);
    // A new report for each page, so that a line noted for one page cannot pass or fail the next.
    Report report;
    const PageCheck check = check_page({page_path, output, insert_path, 2}, report, platform::standalone_work());
    const convert_test::ModelResult expected = convert_test::model_convert(page.bytes, insert, 2);
    EXPECT_EQ(check.status, expected.result);
    // Any message but NOT_CONVERTED means that a start marker was found, so a block the page never
    // ends counts as a block too.
    EXPECT_EQ(check.has_block, expected.message != NOT_CONVERTED);
    // Holds for a page that ends inside its block as well: the size is then that of the output up
    // to the failure.
    EXPECT_EQ(check.bytes, expected.output.size());
    if (expected.message == CONTENT_WRONG) {
      EXPECT_EQ(report.lines, (std::vector<ReportLine>{{CONTENT_WRONG, page_path}}));
    } else {
      EXPECT_TRUE(report.lines.empty());
    }
    EXPECT_EQ(check.lone_carriage_return, model_has_lone_cr(page.bytes));
    EXPECT_EQ(check.second_block, expected.message == CONVERTED && model_has_second_block(page.bytes));
    EXPECT_FALSE(fs::exists(output));
    warnings.insert({check.lone_carriage_return, check.second_block});
  }
  // Guards the fixture: pages with and without each warning.
  EXPECT_TRUE(warnings.contains({true, false}) || warnings.contains({true, true}));
  // A page with both warnings would serve this line and the one above; a page with neither is
  // asked for separately.
  EXPECT_TRUE(warnings.contains({false, true}) || warnings.contains({true, true}));
  EXPECT_TRUE(warnings.contains({false, false}));
}

TEST(CheckPage, InsertFileThatCannotBeOpenedIsNotedAndTheBlockStillChecked) {
  TempFolder tmp;
  // The page opens a block and never ends it, so two things are wrong at once. The missing insert
  // file shows as a flag only, and the one report line is about the page, which takes reading on
  // past the place where the insert file is wanted.
  write_file(tmp / "page.htm", "<!--PELMAR start-->\nold\n");
  Report report;
  const PageCheck check =
      check_page({tmp / "page.htm", tmp / "out.htm", tmp / "missing.txt", 0}, report, platform::standalone_work());
  EXPECT_TRUE(check.insert_file_unopened);
  EXPECT_EQ(report.lines, (std::vector<ReportLine>{{CONTENT_WRONG, tmp / "page.htm"}}));
  EXPECT_FALSE(fs::exists(tmp / "out.htm"));
}

TEST(ConvertPageInsert, IsReadAnewForEveryPage) {
  TempFolder tmp;
  write_file(tmp / "page.htm", "a\n" + S + "\n" + E + "\n");
  write_file(tmp / "insert.txt", "first insert, a long one\n");
  const Outcome first = run_convert(tmp / "page.htm", tmp / "out.htm", tmp / "insert.txt", 0);
  EXPECT_EQ(first.result, OK);
  EXPECT_EQ(read_file(tmp / "out.htm"), "a\r\nfirst insert, a long one\r\n");

  // Much shorter than the first insert, so bytes kept from the earlier text or the earlier output
  // would be seen after the 2.
  write_file(tmp / "insert.txt", "2\n");
  const Outcome second = run_convert(tmp / "page.htm", tmp / "out.htm", tmp / "insert.txt", 0);
  EXPECT_EQ(second.result, OK);
  // Also shows an existing output is replaced, not appended to.
  EXPECT_EQ(read_file(tmp / "out.htm"), "a\r\n2\r\n");
}

TEST(ConvertPageInsert, IsNotNeededByAPageWithoutBlock) {
  TempFolder tmp;
  write_file(tmp / "page.htm", "a\n");
  // The insert file is missing, but the page has no start marker, so it is never needed: the run
  // succeeds and the message is about the page alone.
  const Outcome run = run_convert(tmp / "page.htm", tmp / "out.htm", tmp / "missing.txt", 1);
  EXPECT_EQ(run.result, OK);
  EXPECT_EQ(run.console, console_message(NOT_CONVERTED, tmp / "page.htm"));
  EXPECT_EQ(read_file(tmp / "out.htm"), "a\r\n");
}

TEST(ConvertPagePaths, ToolPathsWithBackslashesReachTheFilesAndAppearVerbatim) {
  TempFolder tmp;
  write_file(tmp / "in/page.htm", S + "\n" + E + "\n");
  write_file(tmp / "ins/insert.txt", "I\n");
  // Nothing is written into this folder before the run, so it has to be made by hand; the output's
  // folder must exist for the output to open, as the OutputFolderMissing case shows.
  fs::create_directory(tmp / "out");
  const std::string root = tmp.path();
  // Only the parts added to root carry backslashes. The same file is reached as in/page.htm when
  // it is written above.
  const std::string input = root + "\\in\\page.htm";
  const Outcome run = run_convert(input, root + "\\out\\page.htm", root + "\\ins\\insert.txt", 0);
  EXPECT_EQ(run.result, OK);
  // The message has to show the path just as it was passed, not the form under which the file was
  // opened.
  EXPECT_EQ(run.console, console_message(CONVERTED, input));
  EXPECT_EQ(read_file(tmp / "out/page.htm"), "I\r\n");
}

// A page, an output or an insert file that cannot be opened or read: the
// one message of the file that failed, and what is left in the folder, which
// is nothing new but, where the insert file failed, the lines before the
// block.
enum class Reported { INPUT, OUTPUT, INSERT };
// NOTHING means nothing new beside what SetUp put there. NOT_LOOKED_AT ends the test once the
// result and the message have been checked, before the folder is listed again.
enum class Left { NOTHING, LINES_BEFORE_BLOCK, NOT_LOOKED_AT };

// reported says which of the three paths the message must name; the path itself is known only once
// the test has its folder.
struct PageFailure {
  const char* name;
  std::string input, output, insert;  // in the test's folder, or absolute
  MessageId message;
  Reported reported;
  Left left;
};

void PrintTo(const PageFailure& c, std::ostream* out) { *out << c.name; }

class ConvertPageFailuresToOpenOrRead : public ::testing::TestWithParam<PageFailure> {
 protected:
  void SetUp() override {
    // Only the cases of a failing read depend on a file this machine may not offer, so only they
    // can be skipped. A skip in SetUp keeps gtest from running the test's body.
    if (GetParam().message == MessageId::INPUT_PAGE_READ_FAILED ||
        GetParam().message == MessageId::INSERT_FILE_READ_FAILED) {
      if (!convert_test::unreadable_file_fails_here()) GTEST_SKIP() << "no failing read here";
    }
    // A whole block with lines on both sides: a run that carried on past a failed insert file
    // would add the last line to the output and be caught.
    write_file(tmp_ / "page.htm", BEFORE + S + "\n" + E + "\nafter\n");
    write_file(tmp_ / "insert.txt", "I\n");
    for (const char* folder : {"folder.htm", "folder.txt"}) fs::create_directory(tmp_ / folder);
    // Opening a FIFO to read normally waits for a writer, and none ever comes here, so a
    // conversion that opened one in the plain way would hang instead of reporting a failure.
    for (const char* fifo : {"fifo.htm", "fifo.txt"}) ASSERT_EQ(::mkfifo((tmp_ / fifo).c_str(), 0600), 0);
  }

  // Lets a case name files of the test's folder, which differs from run to run, beside the
  // absolute path of the unreadable file.
  std::string in_folder(const std::string& path) const { return path.starts_with("/") ? path : tmp_ / path; }

  // Lists files and folders at every depth by relative path, so something new inside folder.htm
  // would be noticed too. A set makes the comparison independent of the order of the listing.
  std::set<std::string> entries() const {
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tmp_.path())) {
      found.insert(fs::relative(entry.path(), tmp_.path()).string());
    }
    return found;
  }

  // Longer than one flush, so part of it is written early and part late.
  static inline const std::string BEFORE = convert_test::short_lines(70000, true) + "\n";
  TempFolder tmp_;
};

TEST_P(ConvertPageFailuresToOpenOrRead, ReportOnlyTheFileThatFailed) {
  const PageFailure& c = GetParam();
  const std::string input = in_folder(c.input);
  const std::string output = in_folder(c.output);
  const std::string insert = in_folder(c.insert);
  // Taken after SetUp and before the run, so that any difference later is the conversion's doing.
  const std::set<std::string> before = entries();
  const Outcome run = run_convert(input, output, insert, 1);
  EXPECT_EQ(run.result, FAILED);
  const std::string& reported = c.reported == Reported::INPUT    ? input
                                : c.reported == Reported::OUTPUT ? output
                                                                 : insert;
  // The whole console text is compared, so a second message fails the test just as a wrong one
  // does.
  EXPECT_EQ(run.console, console_message(c.message, reported));
  if (c.left == Left::NOT_LOOKED_AT) return;
  std::set<std::string> left = before;
  // The output is the one entry added. It must hold all of BEFORE with CR LF endings, including
  // the part not yet flushed when the insert file failed, and nothing from the block onward.
  if (c.left == Left::LINES_BEFORE_BLOCK) {
    left.insert(c.output);
    EXPECT_TRUE(same_bytes(convert_test::model_crlf(BEFORE), read_file(output)));
  }
  EXPECT_EQ(entries(), left);
}

constexpr MessageId INPUT_UNOPENED = MessageId::INPUT_PAGE_OPEN_FAILED;
constexpr MessageId OUTPUT_UNOPENED = MessageId::OUTPUT_PAGE_OPEN_FAILED;
constexpr MessageId INSERT_UNOPENED = MessageId::INSERT_FILE_OPEN_FAILED;
const std::string UNREADABLE = convert_test::UNREADABLE_FILE;

// In each row just one of the three paths is bad, so there is no doubt which file the message has
// to name. Each path is tried missing and as a folder; for the output it is the folder around it
// that is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertPageFailuresToOpenOrRead,
    ::testing::Values(PageFailure{"InputMissing", "missing.htm", "out.htm", "insert.txt", INPUT_UNOPENED,
                                  Reported::INPUT, Left::NOTHING},
                      PageFailure{"InputIsAFolder", "folder.htm", "out.htm", "insert.txt", INPUT_UNOPENED,
                                  Reported::INPUT, Left::NOTHING},
                      PageFailure{"InputIsAFifo", "fifo.htm", "out.htm", "insert.txt", INPUT_UNOPENED, Reported::INPUT,
                                  Left::NOTHING},
                      PageFailure{"OutputFolderMissing", "page.htm", "missing/out.htm", "insert.txt", OUTPUT_UNOPENED,
                                  Reported::OUTPUT, Left::NOTHING},
                      PageFailure{"OutputIsAFolder", "page.htm", "folder.htm", "insert.txt", OUTPUT_UNOPENED,
                                  Reported::OUTPUT, Left::NOTHING},
                      PageFailure{"InsertMissing", "page.htm", "out.htm", "missing.txt", INSERT_UNOPENED,
                                  Reported::INSERT, Left::LINES_BEFORE_BLOCK},
                      PageFailure{"InsertIsAFolder", "page.htm", "out.htm", "folder.txt", INSERT_UNOPENED,
                                  Reported::INSERT, Left::LINES_BEFORE_BLOCK},
                      PageFailure{"InsertIsAFifo", "page.htm", "out.htm", "fifo.txt", INSERT_UNOPENED, Reported::INSERT,
                                  Left::LINES_BEFORE_BLOCK},
                      PageFailure{"InputUnreadable", UNREADABLE, "out.htm", "insert.txt",
                                  MessageId::INPUT_PAGE_READ_FAILED, Reported::INPUT, Left::NOT_LOOKED_AT},
                      PageFailure{"InsertUnreadable", "page.htm", "out.htm", UNREADABLE,
                                  MessageId::INSERT_FILE_READ_FAILED, Reported::INSERT, Left::LINES_BEFORE_BLOCK}),
    [](const ::testing::TestParamInfo<PageFailure>& c) { return std::string(c.param.name); });

// Where a stop's signal breaks an open off (a network file system), the
// failed open is the stop's, not the page's: nothing reported, nothing left.
TEST(ConvertPageStops, OpenThatFailsDuringAStopIsAnInterruption) {
  TempFolder tmp;
  write_file(tmp / "page.htm", S + "\n" + E + "\n");
  struct Trial {
    std::string input, output, insert;
  };
  // One trial for each of the three opens, with page.htm standing in as an insert file that does
  // open. The InsertMissing case above leaves its output behind; under a stop the third trial must
  // not.
  const Trial trials[] = {{tmp / "missing.htm", tmp / "out1.htm", tmp / "page.htm"},
                          {tmp / "page.htm", tmp / "missing/out2.htm", tmp / "page.htm"},
                          {tmp / "page.htm", tmp / "out3.htm", tmp / "missing.txt"}};
  // Declared outside the loop because a WorkControl only refers to its token, which has to live as
  // long as the calls that use it.
  platform::StopToken stop;
  // Set before the first call, so the stop is already asked for when each open fails. The outcome
  // must then be INTERRUPTED, where the same failures without a stop give FAILED.
  stop.abandon_work(true);
  for (const Trial& trial : trials) {
    Report report;
    const PageOutcome outcome =
        convert_page({trial.input, trial.output, trial.insert, 0}, report, {stop, platform::bytes_not_counted()});
    EXPECT_EQ(outcome.status, INTERRUPTED) << trial.input << " " << trial.output << " " << trial.insert;
    EXPECT_TRUE(report.lines.empty());
    EXPECT_FALSE(fs::exists(trial.output));
  }
}

// Counts what it is given, and asks the work to stop once it has been given
// stop_after bytes, as a stop that comes part-way through.
class StoppingSink final : public platform::ByteSink {
 public:
  // The default limit is beyond what any test writes, so a sink made without one just counts.
  explicit StoppingSink(std::uint64_t stop_after = UINT64_MAX) : stop_after_(stop_after) {}
  void source_bytes_taken_in(std::uint64_t bytes) override { taken_in += bytes; }
  void other_bytes_read(std::uint64_t bytes) override { other_read += bytes; }
  // Adds before it compares, so the write that reaches the limit is the one that asks for the
  // stop: with a limit of 1, the first write of at least one byte does. Reading never brings the
  // stop on.
  void bytes_written(std::uint64_t bytes) override {
    counted += bytes;
    if (counted >= stop_after_) stop.abandon_work(true);
  }
  // The control refers to this sink and its token, so it must not be used after the sink is gone.
  platform::WorkControl control() { return {stop, *this}; }

  platform::StopToken stop;
  // Plain integers without a lock, so one sink must not be fed by several threads at once,
  // although ByteSink allows for that.
  std::uint64_t counted = 0;
  std::uint64_t taken_in = 0;
  std::uint64_t other_read = 0;

 private:
  std::uint64_t stop_after_;
};

// Longer than several of the writer's blocks, with tags that make it
// write more than it reads, and an insert file.
std::string long_page() { return convert_test::short_lines(600000, true) + "\n" + S + "\n" + E + "\n<body>\n"; }

// What is written counts apart from what is taken in of the page: the
// insert file and the tags make the one larger than the other.
TEST(ConvertPageStops, EveryByteWrittenAndReadIsCounted) {
  TempFolder tmp;
  write_file(tmp / "page.htm", long_page());
  write_file(tmp / "insert.txt", "inserted\n");
  StoppingSink sink;
  Report report;
  const PageOutcome outcome =
      convert_page({tmp / "page.htm", tmp / "out.htm", tmp / "insert.txt", 3}, report, sink.control());
  // Ends the test here on failure, because file_size throws for a file that does not exist.
  ASSERT_EQ(outcome.status, OK);
  EXPECT_EQ(sink.counted, fs::file_size(tmp / "out.htm"));
  // The insert file's 9 bytes are in neither count of bytes read: the page's own size accounts for
  // all that was taken in, and the other count stays at zero. They do show in the bytes written.
  EXPECT_EQ(sink.taken_in, fs::file_size(tmp / "page.htm"));
  EXPECT_EQ(sink.other_read, 0u);
}

// A check and a comparison write nothing, and count what they read: the
// page as taken in, the page compared with as read elsewhere.
TEST(ConvertPageStops, CheckAndComparisonCountWhatTheyRead) {
  TempFolder tmp;
  write_file(tmp / "page.htm", long_page());
  write_file(tmp / "insert.txt", "inserted\n");
  Report report;
  // Made with the same page, insert file and count as the comparison further down, which therefore
  // has to find no difference.
  ASSERT_EQ(convert_page({tmp / "page.htm", tmp / "out.htm", tmp / "insert.txt", 3}, report).status, OK);
  // The check and the comparison each get a sink of their own, so the bytes of one are not added
  // to the other's.
  StoppingSink checked;
  EXPECT_EQ(check_page({tmp / "page.htm", tmp / "never.htm", tmp / "insert.txt", 3}, report, checked.control()).status,
            OK);
  EXPECT_EQ(checked.counted, 0u);
  EXPECT_EQ(checked.taken_in, fs::file_size(tmp / "page.htm"));
  StoppingSink compared;
  // compare_page takes a file that is already open, so opening it is left to the caller.
  platform::InputFile made;
  ASSERT_TRUE(made.open(tmp / "out.htm"));
  const PageComparison comparison =
      compare_page({tmp / "page.htm", tmp / "never.htm", tmp / "insert.txt", 3}, report, made, compared.control());
  EXPECT_EQ(comparison.status, OK);
  EXPECT_FALSE(comparison.differs);
  EXPECT_EQ(compared.counted, 0u);
  EXPECT_EQ(compared.taken_in, fs::file_size(tmp / "page.htm"));
  // The two pages are alike, and that is known only once both are read to their ends, so each
  // count has to be the full size of its file.
  EXPECT_EQ(compared.other_read, fs::file_size(tmp / "out.htm"));
}

// Stopped after its first block: nothing reported, nothing left. The page
// is read in one go and its tags write megabytes, so only the writer can
// see the stop in time.
TEST(ConvertPageStops, PageStoppedPartWayIsRemovedAndNotReported) {
  TempFolder tmp;
  std::string page = S + "\n" + E + "\n";
  // Each line is 7 bytes to read and, with 5000 tags of 6 bytes, 30,008 to write: 100 of them turn
  // 700 bytes into 3,000,800.
  for (int line = 0; line < 100; ++line) page += "<BODY>\n";
  write_file(tmp / "page.htm", page);
  write_file(tmp / "insert.txt", "inserted\n");
  // With a limit of 1 the stop is asked for as soon as the first block is counted.
  StoppingSink sink(1);
  Report report;
  const PageOutcome outcome =
      convert_page({tmp / "page.htm", tmp / "out.htm", tmp / "insert.txt", 5000}, report, sink.control());
  EXPECT_EQ(outcome.status, INTERRUPTED);
  EXPECT_FALSE(outcome.output_made);
  EXPECT_TRUE(report.lines.empty());
  // Stopped at the next block, not at the end.
  EXPECT_GE(sink.counted, 1u);
  // The first block asks for the stop, and less than a second full one may follow it. A writer
  // that looked for the stop only at the end would have counted some 3,000,000 bytes.
  EXPECT_LT(sink.counted, 2 * TextWriter::FLUSH_SIZE);
  std::set<std::string> left;
  // Only file names are kept, so the set can be compared without the temporary folder's path.
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp.path())) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"insert.txt", "page.htm"}));
}

// Carries no message or result, because all cases must end with the same ones.
struct WriteFailureCase {
  const char* name;
  std::string page;
  std::string insert;
  std::int32_t count;
};

// Each case makes the first failing write happen in a different step.
TEST(ConvertPageFailures, WriteErrorIsTheOnlyMessage) {
  if (!convert_test::full_device_fails_here()) GTEST_SKIP() << "no full device here";
  const std::string block = S + "\n" + E + "\n";
  // Longer than one flush, so cases built on it meet the failing write while lines are still being
  // handled. The two small pages stay in the writer's buffer and fail only at close. The 20,000
  // tags of the last case come to 120,000 bytes from a page of a few lines.
  const std::string big = convert_test::short_lines(70000, true) + "\n";
  const std::vector<WriteFailureCase> cases = {
      {"small_page_without_block_fails_at_close", "a\n", "I\n", 0},
      {"small_converted_page_fails_at_close", block + "<BODY>\n", "I\n", 1},
      {"large_page_without_block", big, "I\n", 0},
      {"large_lines_before_block", big + block, "I\n", 0},
      {"large_insert", block, big, 0},
      {"large_lines_after_block", block + big, "I\n", 1},
      {"many_line_break_tags", block + "<BODY>\nb\n", "I\n", 20000},
  };
  TempFolder tmp;
  for (const WriteFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tmp / "page.htm", c.page);
    write_file(tmp / "insert.txt", c.insert);
    const Outcome run = run_convert(tmp / "page.htm", convert_test::FULL_DEVICE, tmp / "insert.txt", c.count);
    EXPECT_EQ(run.result, FAILED);
    // Page and insert file are read without trouble in every case, so the message must name the
    // output, and a second one from closing it would break the comparison.
    EXPECT_EQ(run.console, console_message(MessageId::OUTPUT_PAGE_WRITE_FAILED, convert_test::FULL_DEVICE));
  }
}

// The output left unclosed by an earlier failure must not add a second
// message when it is dropped.
TEST(ConvertPageFailures, EarlierFailureIsNotFollowedByAWriteMessage) {
  if (!convert_test::full_device_fails_here()) GTEST_SKIP() << "no full device here";
  TempFolder tmp;
  write_file(tmp / "insert.txt", "I\n");
  write_file(tmp / "open.htm", "a\n" + S + "\n" + E + "\n");
  // Before the block there is only "a\r\n", 3 bytes still in the writer's buffer when the insert
  // file turns out to be missing. Writing them while the output is dropped would fail on the full
  // device, and that failure must stay silent.
  const Outcome no_insert = run_convert(tmp / "open.htm", convert_test::FULL_DEVICE, tmp / "missing.txt", 0);
  EXPECT_EQ(no_insert.result, FAILED);
  EXPECT_EQ(no_insert.console, console_message(MessageId::INSERT_FILE_OPEN_FAILED, tmp / "missing.txt"));

  // There is no end marker, so the page ends inside its block with 6 bytes waiting: the first line
  // and the inserted one. The message has to be about the page, not about the output that could
  // not take them.
  write_file(tmp / "open.htm", "a\n" + S + "\n");
  const Outcome unterminated = run_convert(tmp / "open.htm", convert_test::FULL_DEVICE, tmp / "insert.txt", 0);
  EXPECT_EQ(unterminated.result, FAILED);
  EXPECT_EQ(unterminated.console, console_message(CONTENT_WRONG, tmp / "open.htm"));
}

}  // namespace
}  // namespace pagemigrate
