// A handle limit so low that a page redone alone needs every handle left:
// at any job count the run must give what a run of one step at a time
// gives, so nothing else of the run (workers, the walk's listings) may hold
// a handle while a step is redone alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/handle_limit_site.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace pagemigrate::e2e {
namespace {

using testing::write_file;

// Has a block, so converting it needs the insert file as well as the page and its output. With the
// three standard streams that makes the six handles of HANDLE_LIMIT.
constexpr std::string_view BLOCK_PAGE = "<HTML>\n<!--PELMAR start-->\nx\n<!--PELMAR end-->\n<BODY>\ny\n";

// The formats used here pad with zeros, so 7 gives "p007.html" and order by name is order by
// number, which the expected log relies on. A name longer than 31 characters would be cut short.
std::string numbered(const char* format, int n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

}  // namespace

// Files are written and log lines added in one pass, in the order of the walk: a0 to a2, then b0
// to b2. The log has 3,306 lines: 6 folders, 300 pages and 3,000 copies.
std::vector<Out> make_handle_limit_site(const TempRoot& root) {
  write_file(root.host_expand("{ins}"), "<P>new menu</P>\n");
  std::filesystem::create_directories(root.host_expand("{dst}"));
  std::vector<Out> log;
  for (const char* kind : {"a", "b"}) {
    for (int folder = 0; folder < 3; ++folder) {
      const std::string name = kind + std::to_string(folder);
      log.push_back(mkdir_line("{dst}\\" + name));
      for (int n = 0; n < (*kind == 'a' ? 100 : 1000); ++n) {
        const std::string file = numbered(*kind == 'a' ? "p%03d.html" : "f%04d.txt", n);
        write_file(root.host_expand("{src}/" + name + "/" + file), *kind == 'a' ? BLOCK_PAGE : "");
        log.push_back(*kind == 'a' ? message(MessageId::PAGE_CONVERTED, "{src}\\" + name + "\\" + file)
                                   : copy_line("{src}\\" + name + "\\" + file, "{dst}\\" + name));
      }
    }
  }
  return log;
}

}  // namespace pagemigrate::e2e

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::format_message;
using pagemigrate::MessageId;
using pagemigrate::testing::write_file;

// Starts the tool through prlimit so that the limit binds the tool and not the test process. The
// arguments may hold placeholders; options such as --check contain none and pass through expand()
// unchanged.
RunResult run_limited(const TempRoot& root, std::vector<std::string> arguments) {
  std::vector<std::string> words = {"prlimit", "--nofile=" + std::to_string(HANDLE_LIMIT), tool_command().back()};
  // A job count of 0 means none was asked for, and the tool then gets no -j and uses its own
  // default.
  if (const unsigned jobs = tool_jobs(); jobs != 0) words.insert(words.end(), {"-j", std::to_string(jobs)});
  for (const std::string& argument : arguments) words.push_back(root.expand(argument));
  RunOptions options;
  // A run that waits forever for a free handle ends here and is reported as timed out instead of
  // hanging the suite.
  options.timeout = std::chrono::seconds(60);
  return run_command(words, options);
}

class HandleLimit : public ::testing::Test {
 protected:
  // Skipping in SetUp keeps the test body from running, so the tests below need no such condition
  // of their own.
  void SetUp() override {
    if (tool_is_windows()) GTEST_SKIP() << "Wine itself needs more handles than the limit leaves";
    if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << SANITIZERS_NEED_HANDLES;
  }
};

TEST_F(HandleLimit, MigrationGivesTheWholeLog) {
  const TempRoot root;
  const std::vector<Out> log = make_handle_limit_site(root);
  const RunResult run = run_limited(root, {"{src}", "{dst}", "{ins}"});
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << (run.timed_out ? ", timed out" : "");
  EXPECT_EQ(run.exit_status, SUCCESS);
  EXPECT_EQ(run.err, "");
  // The output ends with LF, so the search starts one character before it and finds the LF that
  // ends the previous line. With a single line rfind gives npos, and npos + 1 is 0, which selects
  // the whole text.
  EXPECT_TRUE(run.out == expected_output(log, root))
      << "the log differs, last line: " << escaped(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1));
}

TEST_F(HandleLimit, CheckFindsNoProblem) {
  const TempRoot root;
  make_handle_limit_site(root);
  const RunResult run = run_limited(root, {"--check", "{src}", "{dst}", "{ins}"});
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << (run.timed_out ? ", timed out" : "");
  EXPECT_EQ(run.exit_status, SUCCESS);
  // The figures follow from make_handle_limit_site: 6 folders, 3 x 1000 copies and 3 x 100 pages,
  // then zeros. The summary must be the whole output, so one extra line fails the test.
  const std::string summary = format_message(MessageId::CHECK_SUMMARY, {"6", "3000", "300", "0", "0", "0"});
  EXPECT_TRUE(run.out == pagemigrate::testing::with_crlf(summary)) << escaped(run.out.substr(0, 400));
}

// A verify opens the page made beside its source and the insert file.
TEST_F(HandleLimit, VerifyOfTheMigrationFindsNoDifference) {
  const TempRoot root;
  make_handle_limit_site(root);
  // Run without the limit, so that a failure further down can only come from the verify.
  const RunResult migrated = run_tool({root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}")});
  ASSERT_EQ(migrated.exit_status, SUCCESS);
  const RunResult run = run_limited(root, {"--verify", "{src}", "{dst}", "{ins}"});
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << (run.timed_out ? ", timed out" : "");
  EXPECT_EQ(run.exit_status, SUCCESS);
  const std::string summary = format_message(MessageId::VERIFY_SUMMARY, {"6", "3000", "300", "0", "0"});
  EXPECT_TRUE(run.out == pagemigrate::testing::with_crlf(summary)) << escaped(run.out.substr(0, 400));
}

// An update swaps each changed page in as its line is printed, while the
// pages after it may be holding every handle the run has.
TEST_F(HandleLimit, UpdateSwapsEveryChangedPageIn) {
  const TempRoot root;
  make_handle_limit_site(root);
  const std::vector<std::string> arguments = {root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}")};
  ASSERT_EQ(run_tool(arguments).exit_status, SUCCESS);
  // Changing the insert file after the first migration makes all 300 pages out of date while the
  // 3,000 copies stay current.
  write_file(root.host_expand("{ins}"), "<P>another menu</P>\n");
  const RunResult run = run_limited(root, {"--update", "{src}", "{dst}", "{ins}"});
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << (run.timed_out ? ", timed out" : "");
  EXPECT_EQ(run.exit_status, SUCCESS) << escaped(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1));
  EXPECT_EQ(run.err, "");
  // Copies that are up to date print nothing, so only the pages leave a line.
  EXPECT_EQ(lines_of(run.out).size(), 300u) << "one line for each page:\n" << escaped(run.out);
  std::vector<std::string> verify = {"--verify"};
  verify.insert(verify.end(), arguments.begin(), arguments.end());
  // The log alone would not prove that the new pages are in place; a verify without the limit
  // compares the destination itself.
  EXPECT_EQ(run_tool(verify).exit_status, SUCCESS);
}

}  // namespace
