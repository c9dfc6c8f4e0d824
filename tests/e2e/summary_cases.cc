// With --summary a migration ends with a line of what its log shows made:
// each kind by itself, a page cut short by its content among the converted
// ones, and the bytes of every file left in the destination. Only the time
// varies, so every row pins the rest of that line and the log before it.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace pagemigrate::e2e {
namespace {

using enum MessageId;

struct Made {
  int folders = 0;
  int copies = 0;
  int converted = 0;
  int without_block = 0;
};

// The case without the option: its log, status and tree. The run with
// --summary in front adds the line of what was made, or none.
struct SummedCase {
  Case run;
  std::optional<Made> made;
};

void PrintTo(const SummedCase& c, std::ostream* os) { *os << c.run.name; }

// The bytes of what the run leaves in the destination.
std::size_t bytes_left(const std::vector<Node>& created) {
  std::size_t bytes = 0;
  for (const Node& node : created) {
    if (node.kind == NodeKind::FILE && node.path.starts_with("dst/")) bytes += node.bytes.size();
  }
  return bytes;
}

std::string summary_line(const Made& made, std::size_t bytes, const std::string& seconds) {
  return testing::with_crlf(format_message(
      RUN_SUMMARY, {std::to_string(made.folders), std::to_string(made.copies), std::to_string(made.converted),
                    std::to_string(made.without_block), std::to_string(bytes), seconds}));
}

// The seconds the line gives, where it is the summary up to them; empty
// when it is not.
std::string seconds_in(const std::string& line, const Made& made, std::size_t bytes) {
  const std::string up_to_seconds = summary_line(made, bytes, "@");
  const std::string start = up_to_seconds.substr(0, up_to_seconds.find('@'));
  if (!line.starts_with(start)) return {};
  const std::size_t end = line.find(' ', start.size());
  return line.substr(start.size(), end == std::string::npos ? 0 : end - start.size());
}

bool one_decimal(const std::string& seconds) {
  const std::size_t point = seconds.find('.');
  if (point == std::string::npos || point == 0 || point + 2 != seconds.size()) return false;
  std::string digits = seconds;
  digits.erase(point, 1);
  return digits.find_first_not_of("0123456789") == std::string::npos;
}

void run_summed(const SummedCase& summed) {
  const Case& c = summed.run;
  if (tool_is_windows() && !c.not_on_windows.empty()) GTEST_SKIP() << c.not_on_windows;
  const TempRoot root;
  make_tree(root.path(), c.tree, [&](std::string_view text) { return root.host_expand(text); });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const Tree before = snapshot(root.path());
  std::vector<std::string> args = {"--summary"};
  for (const std::string& arg : c.args) args.push_back(root.expand(arg));
  RunOptions options;
  options.working_folder = root.path();
  const RunResult run = run_tool(args, options);
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exit_status, c.status);
  EXPECT_EQ(run.err, "");

  const std::string log = expected_output(c.out, root);
  ASSERT_TRUE(run.out.starts_with(log)) << "the log differs:\n"
                                        << escaped(run.out) << "\nwanted first:\n"
                                        << escaped(log);
  const std::string last = run.out.substr(log.size());
  if (!summed.made) {
    EXPECT_EQ(last, "") << "a line after a run that never began";
  } else {
    const std::size_t bytes = bytes_left(c.created);
    const std::string seconds = seconds_in(last, *summed.made, bytes);
    EXPECT_TRUE(one_decimal(seconds)) << escaped(last);
    EXPECT_EQ(last, summary_line(*summed.made, bytes, seconds)) << escaped(last);
  }

  Tree wanted = before;
  for (const Node& node : c.created) wanted[node.path] = node;
  const std::string difference = tree_difference(wanted, snapshot(root.path()));
  EXPECT_TRUE(difference.empty()) << "tree under {root} differs:\n" << difference;
}

constexpr std::string_view UNENDED_BLOCK = "<HTML>\n<!--PELMAR start-->\n<P>old</P>\n";
constexpr std::string_view UNENDED_BLOCK_WRITTEN = "<HTML>\r\n<P>new menu</P>\r\n<P>second</P>\r\n";

std::vector<SummedCase> summary_cases() {
  const std::string page = converted_page(0);
  return {
      // A count of each kind that no other has, so that no kind passes for
      // another and no two figures trade places.
      {{.name = "EachKindByItself",
        .tree = base_tree({file("src/a.png", PICTURE), file("src/b/c.txt", "c"), file("src/b/p.html", PAGE),
                           file("src/b/q.htm", PLAIN_PAGE), file("src/p.html", PAGE), file("src/q.htm", PLAIN_PAGE),
                           file("src/r.html", PAGE), file("src/s.htm", PLAIN_PAGE), file("src/t.htm", PLAIN_PAGE)}),
        .out = {copy_line("{src}\\a.png", "{dst}"), mkdir_line("{dst}\\b"), copy_line("{src}\\b\\c.txt", "{dst}\\b"),
                message(PAGE_CONVERTED, "{src}\\b\\p.html"), message(PAGE_NOT_CONVERTED, "{src}\\b\\q.htm"),
                message(PAGE_CONVERTED, "{src}\\p.html"), message(PAGE_NOT_CONVERTED, "{src}\\q.htm"),
                message(PAGE_CONVERTED, "{src}\\r.html"), message(PAGE_NOT_CONVERTED, "{src}\\s.htm"),
                message(PAGE_NOT_CONVERTED, "{src}\\t.htm")},
        .created = {file("dst/a.png", PICTURE), folder("dst/b"), file("dst/b/c.txt", "c"), file("dst/b/p.html", page),
                    file("dst/b/q.htm", PLAIN_PAGE_MIGRATED), file("dst/p.html", page),
                    file("dst/q.htm", PLAIN_PAGE_MIGRATED), file("dst/r.html", page),
                    file("dst/s.htm", PLAIN_PAGE_MIGRATED), file("dst/t.htm", PLAIN_PAGE_MIGRATED)}},
       Made{.folders = 1, .copies = 2, .converted = 3, .without_block = 4}},
      // The page whose block never ends stops the run and stays as far as
      // it was written: converted, since it had a block, with its bytes.
      // What comes after it is taken back at any job count.
      {{.name = "PageCutShortByItsContent",
        .tree =
            base_tree({file("src/a.png", PICTURE), file("src/b/q.htm", PLAIN_PAGE), file("src/c.html", UNENDED_BLOCK),
                       file("src/d.png", "d"), file("src/e/f.html", PAGE), file("src/g.png", "g")}),
        .out = {copy_line("{src}\\a.png", "{dst}"), mkdir_line("{dst}\\b"),
                message(PAGE_NOT_CONVERTED, "{src}\\b\\q.htm"), message(INPUT_PAGE_CONTENT_WRONG, "{src}\\c.html")},
        .status = FAILURE,
        .created = {file("dst/a.png", PICTURE), folder("dst/b"), file("dst/b/q.htm", PLAIN_PAGE_MIGRATED),
                    file("dst/c.html", UNENDED_BLOCK_WRITTEN)}},
       Made{.folders = 1, .copies = 1, .converted = 1, .without_block = 1}},
      // A page that cannot be read leaves nothing, and nothing is counted.
      {{.name = "PageLeftUnmade",
        .tree = base_tree({file("src/a.png", PICTURE), fifo("src/p.html"), file("src/q.html", PAGE)}),
        .out = {copy_line("{src}\\a.png", "{dst}"), message(INPUT_PAGE_OPEN_FAILED, "{src}\\p.html")},
        .status = FAILURE,
        .created = {file("dst/a.png", PICTURE)},
        .not_on_windows = "Wine makes no FIFO"},
       Made{.copies = 1}},
      // A run refused at its start has no line of what it made.
      {{.name = "NoneAfterARefusalAtTheStart",
        .tree = base_tree({file("src/a.png", PICTURE), file("dst/.keep", "")}),
        .out = {message(DESTINATION_NOT_EMPTY, "{dst}\\*")},
        .status = FAILURE},
       std::nullopt},
  };
}

std::string summed_case_name(const ::testing::TestParamInfo<SummedCase>& info) { return info.param.run.name; }

class SummaryLine : public ::testing::TestWithParam<SummedCase> {};

TEST_P(SummaryLine, Counts) { run_summed(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, SummaryLine, ::testing::ValuesIn(summary_cases()), summed_case_name);

// An interrupted run says so and no more: what it made is being taken back.
TEST(SummaryLine, NoneAfterAnInterruption) {
  const TempRoot root;
  std::vector<Node> site = base_tree();
  for (int n = 0; n < 2000; ++n)
    site.push_back(file("src/f" + std::to_string(n % 20) + "/p" + std::to_string(n) + ".png", "p"));
  make_tree(root.path(), site, [&](std::string_view text) { return root.host_expand(text); });
  RunOptions options;
  options.working_folder = root.path();
  options.signal = SIGINT;
  const RunResult run =
      run_tool({"--summary", root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}")}, options);
  ASSERT_TRUE(run.signal_sent);
  // The signal is raised again on POSIX; Windows ends with -1.
  if (tool_is_windows()) {
    EXPECT_EQ(run.exit_status, FAILURE);
  } else {
    EXPECT_TRUE(!run.exited && run.signal == SIGINT) << "status " << run.exit_status << ", signal " << run.signal;
  }
  const std::string summary = format_message(RUN_SUMMARY, {"@"});
  EXPECT_EQ(run.out.find(summary.substr(0, summary.find('@'))), std::string::npos) << escaped(run.out);
}

}  // namespace
}  // namespace pagemigrate::e2e
