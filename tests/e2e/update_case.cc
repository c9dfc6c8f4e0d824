/*
 * Runs one update row against the built tool and compares the exit status, both output streams and
 * the whole tree with what the row predicts. run_update_case builds the tree, takes a snapshot,
 * runs the tool, then derives the wanted tree from that snapshot and the row's removed and created
 * entries. The closing line holds a time that differs from run to run, so it is matched by
 * building the message around a marker and cutting there. Rows marked complete end with a separate
 * verify run, after the tree has been compared.
 */
#include "tests/e2e/update_case.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/console.h"
#include "tests/e2e/tool_platform.h"

namespace pagemigrate::e2e {
namespace {

std::optional<std::string> reason_to_skip(const Case& c) {
  if (!c.not_on_windows.empty() && tool_is_windows()) return std::string(c.not_on_windows);
  if (c.needs_non_root && ::geteuid() == 0) return "root reads and lists whatever a mode forbids";
  return std::nullopt;
}

// The '/' test keeps siblings apart: "dst/b/p.html" is under "dst/b", "dst/bc" is not.
bool is_under(const std::string& path, const std::string& top) {
  return path == top || (path.size() > top.size() && path.starts_with(top) && path[top.size()] == '/');
}

// The search starts at size - 2 to pass over the closing newline: "a\nb\n" gives "b\n". Shorter
// output returns early, as the unsigned subtraction could wrap.
std::string last_line_of(const std::string& out) {
  if (out.size() < 2) return out;
  const std::size_t before = out.rfind('\n', out.size() - 2);
  return before == std::string::npos ? out : out.substr(before + 1);
}

}  // namespace

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.run.name; }

std::vector<std::string> update(std::vector<std::string> args) {
  args.insert(args.begin(), "--update");
  return args;
}

// The seconds come in as text so that callers can pass a real figure, MARK to find where it
// stands, or "n.n" for display.
std::string update_summary_line(const UpdateFigures& figures, const std::string& seconds) {
  return testing::with_crlf(format_message(
      MessageId::UPDATE_SUMMARY,
      {std::to_string(figures.made), std::to_string(figures.replaced), std::to_string(figures.unchanged),
       std::to_string(figures.removed), std::to_string(figures.extras), std::to_string(figures.bytes), seconds}));
}

std::string summary_seconds(const std::string& last_line, const UpdateFigures& figures) {
  const std::string marked = update_summary_line(figures, MARK);
  const std::string start = marked.substr(0, marked.find(MARK[0]));
  if (!last_line.starts_with(start)) return {};
  const std::size_t end = last_line.find(' ', start.size());
  if (end == std::string::npos) return {};
  const std::string seconds = last_line.substr(start.size(), end - start.size());
  const std::size_t point = seconds.find('.');
  // Exactly one digit after the point and at least one before: "12.3" has its point at 2 and size
  // 4, while "12.34" and ".5" are turned down.
  if (point == std::string::npos || point == 0 || point + 2 != seconds.size()) return {};
  std::string digits = seconds;
  digits.erase(point, 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return {};
  // Rebuilding the line also checks what follows the seconds, so extra text or a further line
  // gives empty.
  return last_line == update_summary_line(figures, seconds) ? seconds : std::string();
}

std::string readable_lines(const std::string& out) {
  std::string text;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::size_t next = end == std::string::npos ? out.size() : end + 1;
    text += "    " + escaped(out.substr(at, next - at)) + "\n";
    at = next;
  }
  return text.empty() ? "    (nothing)\n" : text;
}

void expect_verify_clean(const TempRoot& root, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"--verify"};
  for (const std::string& arg : args) {
    if (!arg.starts_with("--")) words.push_back(root.expand(arg));
  }
  RunOptions options;
  options.working_folder = root.path();
  const RunResult verified = run_tool(words, options);
  ASSERT_TRUE(verified.exited) << "the verify ended by signal " << verified.signal;
  EXPECT_EQ(verified.exit_status, SUCCESS) << "the verify afterwards:\n" << readable_lines(verified.out);
  const std::string summary = format_message(MessageId::VERIFY_SUMMARY, {MARK});
  // The first newline must be the last byte, which rules out a second line.
  EXPECT_TRUE(verified.out.starts_with(summary.substr(0, summary.find(MARK[0]))) &&
              verified.out.find('\n') + 1 == verified.out.size())
      << "the verify afterwards prints more than its summary:\n"
      << readable_lines(verified.out);
}

void run_update_case(const UpdateCase& u) {
  const Case& c = u.run;
  if (const auto reason = reason_to_skip(c)) GTEST_SKIP() << *reason;
  const TempRoot root;
  make_tree(root.path(), c.tree, [&](std::string_view text) { return root.host_expand(text); });
  // A fatal failure inside make_tree would return only from make_tree, so it is asked for here
  // before the tool runs.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const Tree before = snapshot(root.path());

  std::vector<std::string> args;
  if (u.summary) args.push_back("--summary");
  for (const std::string& arg : c.args) args.push_back(root.expand(arg));
  RunOptions options;
  options.working_folder = root.path();
  const RunResult run = run_tool(args, options);
  ASSERT_TRUE(run.started) << run.start_error;
  EXPECT_FALSE(run.timed_out) << "killed after the timeout";
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exit_status, c.status);
  EXPECT_EQ(run.err, "") << "standard error:\n" << readable_lines(run.err);

  const std::string log = expected_output(c.out, root);
  if (!u.summary) {
    EXPECT_TRUE(run.out == log) << "standard output differs\n  expected:\n"
                                << readable_lines(log) << "  actual:\n"
                                << readable_lines(run.out);
  } else {
    const std::string wanted_last = update_summary_line(*u.summary, "n.n");
    // The prefix test comes first: substr throws when the output is shorter than the log.
    EXPECT_TRUE(run.out.starts_with(log) && !summary_seconds(run.out.substr(log.size()), *u.summary).empty())
        << "standard output differs\n  expected:\n"
        << readable_lines(log + wanted_last) << "  actual:\n"
        << readable_lines(run.out) << "  (last line " << escaped(last_line_of(run.out)) << ")";
  }

  // Starting from the snapshot means that a change the row doesn't name shows as a difference.
  // Removals go before additions, since a path may be in both, as when a folder gives way to a
  // file.
  Tree wanted = before;
  for (const std::string& gone : u.removed) {
    std::erase_if(wanted, [&](const auto& entry) { return is_under(entry.first, gone); });
  }
  for (Node node : c.created) {
    if (tool_is_windows()) node.mode.reset();
    wanted[node.path] = node;
  }
  const std::string difference = tree_difference(wanted, snapshot(root.path()));
  EXPECT_TRUE(difference.empty()) << "tree under {root} differs:\n" << difference;
  if (u.complete) expect_verify_clean(root, c.args);
}

}  // namespace pagemigrate::e2e
