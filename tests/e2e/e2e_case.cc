/*
 * Runs one end-to-end case: it builds the case's tree in a temporary folder, starts the tool there
 * and compares exit status, output and the resulting tree with what the case states. Both run_case
 * and run_check_of first settle whether the case can run here and how the host spells its names,
 * then make the tree, and only then hand over to the function that checks the run. That function
 * takes its snapshot before starting the tool, so the order matters. Places such as {src} stay
 * symbolic in a case until a TempRoot gives them a real path.
 */
#include "tests/e2e/e2e_case.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/console.h"
#include "tests/e2e/tmpfs_mount.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace pagemigrate::e2e {
namespace {

// Lays bytes out for a failure message, one indented row per line, with escapes so that
// unprintable differences can be seen.
std::string line_by_line(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    // The newline belongs to its row, and a last line without one is taken as it is. "a\nb" gives
    // pieces of 2 and 1 bytes; no piece is empty, so the loop ends.
    const auto size = end == std::string_view::npos ? bytes.size() : end + 1;
    text += "    " + escaped(bytes.substr(0, size)) + "\n";
    bytes.remove_prefix(size);
  }
  return text.empty() ? "    (nothing)\n" : text;
}

// Runs the tool on the case's arguments, after the leading ones given, and
// checks what every run must show: it started, ended by itself, wrote
// nothing on standard error.
std::optional<RunResult> run_arguments(const Case& c, const TempRoot& root, std::vector<std::string> args = {}) {
  // The case's arguments go behind those passed in, which puts --check first when it is given.
  // Places are expanded before the host spelling is sought, so the root's own path must have a
  // spelling too.
  for (const std::string& arg : c.args) {
    const std::optional<std::string> spelt = host_spelling(root.expand(arg));
    if (!spelt) {
      ADD_FAILURE() << escaped(arg) << " has no Shift_JIS spelling";
      return std::nullopt;
    }
    args.push_back(*spelt);
  }
  RunOptions options;
  options.working_folder = root.path();
  options.stdout_to_full_device = c.stdout_to_full_device;
  options.closed_descriptor = c.closed_descriptor;
  if (c.umask) options.umask = static_cast<mode_t>(*c.umask);
  options.environment = c.environment;
  RunResult result = run_tool(args, options);
  // Without a start there is nothing to compare, so the caller gets no result. The checks below
  // only record a failure, and a run that was killed still has its output and tree compared.
  if (!result.started) {
    ADD_FAILURE() << result.start_error;
    return std::nullopt;
  }
  EXPECT_FALSE(result.timed_out) << "killed after the timeout";
  EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
  EXPECT_EQ(result.err, "") << "standard error:\n" << line_by_line(result.err);
  return result;
}

void check_run(const Case& c, const TempRoot& root) {
  const Tree before = snapshot(root.path());
  const std::optional<RunResult> run = run_arguments(c, root);
  if (!run) return;
  const RunResult& result = *run;
  EXPECT_EQ(result.exit_status, c.status);

  // With standard output closed or sent to a full device no log can be captured, so the expected
  // text is empty whatever the case lists.
  const bool log_unseen = c.stdout_to_full_device || c.closed_descriptor == 1;
  const std::string expected = log_unseen ? std::string() : expected_output(c.out, root);
  EXPECT_TRUE(result.out == expected) << "standard output differs\n  expected:\n"
                                      << line_by_line(expected) << "  actual:\n"
                                      << line_by_line(result.out);

  Tree wanted = before;
  // The wanted tree is the one before the run with these nodes laid over it by path. A node with a
  // known path replaces the old one, which is how a case states an overwritten file; everything
  // else must be unchanged.
  for (const Node& node : c.created) wanted[node.path] = node;
  const std::string difference = tree_difference(wanted, snapshot(root.path()));
  EXPECT_TRUE(difference.empty()) << "tree under {root} differs:\n" << difference;
}

// The check's last line, up to its first figure.
std::string summary_start() {
  const std::string_view text = message_text(MessageId::CHECK_SUMMARY);
  // If the text had no %s, find would give npos and the whole text would be returned.
  return std::string(text.substr(0, text.find("%s")));
}

// The check of a failing case's input reports the case's failure, then
// more problems it may meet after it, then its summary; or, refused at the
// start, says what the case says and no more. Nothing is written.
void check_the_check(const Case& c, const TempRoot& root) {
  const Tree before = snapshot(root.path());
  const std::optional<RunResult> run = run_arguments(c, root, {"--check"});
  if (!run) return;
  const RunResult& result = *run;
  EXPECT_EQ(result.exit_status, FAILURE);
  // Only the last expected line is sought, as that is where the failing case states its failure.
  // The case must have at least one line; failures_a_check_shows lets no other through.
  const std::string failure = expected_output({c.out.back()}, root);
  EXPECT_NE(result.out.find(failure), std::string::npos) << "the failure is not reported:\n"
                                                         << line_by_line(failure) << "  output:\n"
                                                         << line_by_line(result.out);
  // The search starts before the final newline, so it finds the end of the line before the last.
  // In "a\r\nb\r\n" it starts at 4, finds 2 and gives 3, where b stands. With a single line rfind
  // returns npos, and adding 1 wraps it to 0, the start of the output.
  const std::size_t last_line = result.out.rfind('\n', result.out.size() - 2) + 1;
  const bool summed_up = result.out.compare(last_line, summary_start().size(), summary_start()) == 0;
  EXPECT_TRUE(summed_up || result.out == expected_output(c.out, root))
      << "neither a summary last nor the start-up refusal alone:\n"
      << line_by_line(result.out);
  const std::string difference = tree_difference(before, snapshot(root.path()));
  EXPECT_TRUE(difference.empty()) << "the check changed the tree under {root}:\n" << difference;
}

// What only writing shows: a check cannot see it.
bool only_writing_shows(MessageId failure) {
  return failure == MessageId::FOLDER_MAKING_FAILED || failure == MessageId::OUTPUT_PAGE_OPEN_FAILED ||
         failure == MessageId::OUTPUT_PAGE_WRITE_FAILED;
}

// The nodes as the host's disk spells their names.
std::optional<std::vector<Node>> on_host(const std::vector<Node>& nodes, std::string& untranslatable) {
  std::vector<Node> host_nodes;
  // Each node is a copy, so its path can be respelt and the node moved on without touching the
  // case's table.
  for (Node node : nodes) {
    const std::optional<std::string> name = host_spelling(node.path);
    if (!name) {
      untranslatable = node.path;
      return std::nullopt;
    }
    node.path = *name;
    host_nodes.push_back(std::move(node));
  }
  return host_nodes;
}

// Why the case cannot run here, from the limits it states.
std::optional<std::string> reason_to_skip(const Case& c) {
  if (c.windows_only && !tool_is_windows()) return "a case for the Windows build";
  // The field holds the reason itself, which becomes the skip message.
  if (!c.not_on_windows.empty() && tool_is_windows()) return std::string(c.not_on_windows);
  if (c.needs_non_root && ::geteuid() == 0) return "root reads and lists whatever a mode forbids";
  if (!c.destination_tmpfs.empty() && ::geteuid() != 0) return "mounting a tmpfs needs root";
  return std::nullopt;
}

// The case with its names as the host's disk spells them, or why it cannot
// run against this build of the tool.
std::optional<Case> case_on_host(const Case& c, std::string& why_not) {
  if (!tool_is_windows()) return c;
  std::string untranslatable;
  const auto tree = on_host(c.tree, untranslatable);
  const auto created = on_host(c.created, untranslatable);
  if (!tree || !created) {
    why_not = escaped(untranslatable) + " has no Shift_JIS spelling for Windows";
    return std::nullopt;
  }
  // Only node paths are respelt here. The arguments stay as written, because run_arguments spells
  // them itself after expanding their places.
  Case host_case = c;
  host_case.tree = *tree;
  host_case.created = *created;
  return host_case;
}

}  // namespace

Out message(MessageId id, std::string path) { return {id, std::move(path)}; }

// Without a message id the text is the whole line, and expected_output only expands its places.
// The plain newline becomes CRLF there.
Out mkdir_line(std::string destination_path) { return {std::nullopt, "MKDIR " + destination_path + "\n"}; }

Out copy_line(std::string source_path, std::string destination_folder) {
  return {std::nullopt, "COPY " + source_path + " " + destination_folder + "\n"};
}

// GoogleTest finds this by argument-dependent lookup and prints a case by its name instead of
// dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Node> base_tree(std::vector<Node> more) {
  std::vector<Node> nodes = {folder("src"), folder("dst"), file("insert.txt", "<P>new menu</P>\n<P>second</P>\n")};
  nodes.insert(nodes.end(), more.begin(), more.end());
  return nodes;
}

// Members are initialised in the order they are declared, so folder_ must be declared before
// path_.
TempRoot::TempRoot() : path_(folder_.path()) {}

// Deep and locked trees are beyond what the shared folder's clean-up copes with.
TempRoot::~TempRoot() { remove_contents(path_); }

namespace {

// One pass from left to right; what is put in is not scanned again, so braces in the root's path
// do no harm. With the root /tmp/x, "{src}/a" becomes "/tmp/x/src/a".
std::string expand_places(std::string_view text, std::string_view root) {
  static constexpr std::pair<std::string_view, std::string_view> PLACES[] = {
      {"{root}", ""}, {"{src}", "/src"}, {"{dst}", "/dst"}, {"{ins}", "/insert.txt"}};
  std::string out;
  while (!text.empty()) {
    bool replaced = false;
    for (const auto& [name, tail] : PLACES) {
      if (text.starts_with(name)) {
        out.append(root).append(tail);
        text.remove_prefix(name.size());
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      // A brace that opens no known place is copied like any other byte.
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

// Gives paths as the tool receives and prints them: its own form of the root, and its separators
// throughout.
std::string TempRoot::expand(std::string_view text) const {
  return with_tool_separators(expand_places(text, tool_path(path_)));
}

// Gives paths for this process's own file calls, used to make the tree and to mount the
// destination.
std::string TempRoot::host_expand(std::string_view text) const { return expand_places(text, path_); }

std::string expected_output(const std::vector<Out>& lines, const TempRoot& root) {
  std::string bytes;
  for (const Out& line : lines) {
    // With an id the expanded text is the message's argument; without one it is the line itself.
    bytes += line.id ? format_message(*line.id, root.expand(line.text)) : root.expand(line.text);
  }
  return testing::with_crlf(bytes);
}

void run_case(const Case& c) {
  const TempRoot root;
  run_case(c, root);
}

std::vector<Case> failures_a_check_shows(const std::vector<Case>& table) {
  std::vector<Case> shown;
  for (const Case& c : table) {
    // The order guards the access: back() is reached only when there is a line, and the id is read
    // only when it is set.
    if (c.status != FAILURE || c.out.empty() || !c.out.back().id || only_writing_shows(*c.out.back().id)) continue;
    // A full or read-only destination, and a lost log, only writing shows.
    if (!c.destination_tmpfs.empty() || c.stdout_to_full_device || c.closed_descriptor) continue;
    // A check's own case is one already.
    if (!c.args.empty() && c.args.front() == "--check") continue;
    shown.push_back(c);
  }
  return shown;
}

void run_check_of(const Case& c) {
  if (const auto reason = reason_to_skip(c)) GTEST_SKIP() << *reason;
  std::string why_not;
  const std::optional<Case> host_case = case_on_host(c, why_not);
  if (!host_case) GTEST_SKIP() << why_not;
  const TempRoot root;
  make_tree(root.path(), host_case->tree, [&](std::string_view text) { return root.host_expand(text); });
  // A fatal assertion inside make_tree leaves only that function, so the test has to be stopped
  // here before it runs on a half-made tree.
  if (::testing::Test::HasFatalFailure()) return;
  check_the_check(*host_case, root);
}

void run_case(const Case& c, const TempRoot& root) {
  if (const auto reason = reason_to_skip(c)) GTEST_SKIP() << *reason;
  std::string why_not;
  const std::optional<Case> host_case = case_on_host(c, why_not);
  if (!host_case) GTEST_SKIP() << why_not;
  make_tree(root.path(), host_case->tree, [&](std::string_view text) { return root.host_expand(text); });
  if (::testing::Test::HasFatalFailure()) return;
  if (c.destination_tmpfs.empty()) {
    check_run(*host_case, root);
    return;
  }
  // Mounted after the tree is made and before check_run takes its snapshot, so the mounted folder
  // is what gets compared. The mount object is destroyed on return, before root, which belongs to
  // the caller and clears its contents later.
  const TmpfsMount mount(root.host_expand("{dst}"), c.destination_tmpfs);
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.error();
  check_run(*host_case, root);
}

}  // namespace pagemigrate::e2e
