// A log that does not take what the tool writes: a reader that has stalled,
// one that reads slowly from a pipe left non-blocking. The run must neither
// lose a line nor stop listening for a stop.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/console.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::format_message;
using pagemigrate::MessageId;
using pagemigrate::testing::read_file;
using pagemigrate::testing::write_file;

// More lines than a pipe holds.
constexpr int FILES = 3000;

std::string file_name(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "f%04d.txt", n);
  return name;
}

std::string content(int n) { return "file " + std::to_string(n) + "\n"; }

void make_files(const TempRoot& root) {
  write_file(root.host_expand("{ins}"), "<P>new menu</P>\n");
  std::filesystem::create_directories(root.host_expand("{dst}"));
  for (int n = 0; n < FILES; ++n) write_file(root.host_expand("{src}/" + file_name(n)), content(n));
}

std::string copy_log(const TempRoot& root, int count) {
  std::vector<Out> lines;
  for (int n = 0; n < count; ++n) lines.push_back(copy_line("{src}\\" + file_name(n), "{dst}"));
  return expected_output(lines, root);
}

std::vector<std::string> arguments(const TempRoot& root) {
  return {root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}")};
}

// Wine's console events come from SIGINT alone, and how Wine writes to a
// pipe is Wine's own; the Windows build shows neither.
constexpr std::string_view WINE_PIPES = "what Wine does with a full or non-blocking pipe is not the tool's to show";

TEST(StalledOutput, StopSignalEndsTheRunThoughNobodyReadsTheLog) {
  if (tool_is_windows()) GTEST_SKIP() << WINE_PIPES;
  const TempRoot root;
  make_files(root);
  RunOptions options;
  options.stdout_unread = true;
  options.signal = SIGTERM;
  options.signal_after_start = std::chrono::milliseconds(500);
  options.timeout = std::chrono::seconds(10);
  const RunResult run = run_tool(arguments(root), options);
  ASSERT_TRUE(run.signal_sent);
  ASSERT_FALSE(run.timed_out) << "the run did not end at the signal while its log was full";
  EXPECT_EQ(run.signal, SIGTERM);

  // The log is whole lines of the whole run's, and the destination holds
  // what it shows; at -j 1 a progress line's file may be missing, as its
  // line comes before its copy.
  const std::string whole = copy_log(root, FILES);
  ASSERT_TRUE(whole.starts_with(run.out)) << "the log is not the run's own: " << escaped(run.out.substr(0, 200));
  ASSERT_LT(run.out.size(), whole.size()) << "the run ended without being stopped";
  const std::size_t shown = static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
  EXPECT_EQ(run.out.find(format_message(MessageId::RUN_INTERRUPTED, {})), std::string::npos)
      << "the interrupted message waited for a full log";
  for (int n = 0; n < FILES; ++n) {
    const std::string copied = root.host_expand("{dst}/" + file_name(n));
    const bool present = std::filesystem::exists(copied);
    const auto at = static_cast<std::size_t>(n);
    if (at + 1 < shown || (at + 1 == shown && tool_jobs() > 1)) {
      EXPECT_TRUE(present) << file_name(n) << " is in the log but not made";
    } else if (at >= shown) {
      EXPECT_FALSE(present) << file_name(n) << " is made but not in the log";
    }
    if (present) {
      EXPECT_EQ(read_file(copied), content(n)) << file_name(n);
    }
  }
}

TEST(StalledOutput, NonBlockingLogReadSlowlyLosesNoLine) {
  if (tool_is_windows()) GTEST_SKIP() << WINE_PIPES;
  const TempRoot root;
  make_files(root);
  RunOptions options;
  options.stdout_nonblocking = true;
  options.stdout_sip = 1024;
  options.timeout = std::chrono::seconds(60);
  const RunResult run = run_tool(arguments(root), options);
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exit_status, SUCCESS);
  EXPECT_TRUE(run.out == copy_log(root, FILES)) << "the log lost lines: " << run.out.size() << " bytes";
}

}  // namespace
