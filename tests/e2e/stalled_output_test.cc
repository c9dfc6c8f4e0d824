// A log that does not take what the tool writes: a reader that has stalled,
// one that reads slowly from a pipe left non-blocking. The run must neither
// lose a line nor stop listening for a stop, and a stop leaves the tree as
// the log shows it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::MessageId;
using pagemigrate::MessageId::PAGE_CONVERTED;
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

// A line that the last page of a pipe has no room for goes to a page of its
// own, so a pipe that takes no more lines has less than a line free in each
// page: holding more than this, it is full or a few lines short of it.
std::size_t full_pipe_holds_over(std::size_t capacity, std::size_t line) {
  const std::size_t pages = capacity / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return capacity - std::min(capacity, pages * line);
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
  const std::size_t line = copy_log(root, 1).size();
  options.send_signal_when = [line](const RunningTool& tool) {
    return tool.log_unread > full_pipe_holds_over(tool.log_capacity, line);
  };
  options.timeout = std::chrono::seconds(10);
  const RunResult run = run_tool(arguments(root), options);
  ASSERT_TRUE(run.signal_sent);
  ASSERT_FALSE(run.timed_out) << "the run did not end at the signal while its log was full";
  EXPECT_EQ(run.signal, SIGTERM);

  // The log is whole lines of the whole run's, and the destination holds
  // what it shows; at -j 1 a step line's file may be missing, as its
  // line comes before its copy.
  const std::string whole = copy_log(root, FILES);
  ASSERT_TRUE(whole.starts_with(run.out)) << "the log is not the run's own: " << escaped(run.out.substr(0, 200));
  ASSERT_LT(run.out.size(), whole.size()) << "the run ended without being stopped";
  const std::size_t shown = static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
  EXPECT_EQ(run.out.find(expected_output({message(MessageId::RUN_INTERRUPTED)}, root)), std::string::npos)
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

// Pages or folders, numbered in walk order.
std::string entry_name(bool pages, int n) {
  char name[32];
  std::snprintf(name, sizeof name, pages ? "p%04d.html" : "d%04d", n);
  return name;
}

// A stop while the log writer is blocked breaks its write off. At -j 1 a
// folder's line comes before it is made and a page's after it is written:
// either way the step whose line was broken off must not stay.
TEST(StalledOutput, StopWhileTheLogIsFullLeavesTheTreeAsTheLogShows) {
  if (tool_is_windows()) GTEST_SKIP() << WINE_PIPES;
  // A pipe of one page is full once the next line does not fit in what is
  // left of it: then, and only then, the write of that line blocks.
  const auto pipe_size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (const bool pages : {true, false}) {
    SCOPED_TRACE(pages ? "pages" : "folders");
    const TempRoot root;
    std::vector<Node> tree = base_tree();
    std::vector<std::string> lines;
    for (int n = 0; n < FILES; ++n) {
      const std::string name = entry_name(pages, n);
      tree.push_back(pages ? file("src/" + name, PAGE) : folder("src/" + name));
      lines.push_back(
          expected_output({pages ? message(PAGE_CONVERTED, "{src}\\" + name) : mkdir_line("{dst}\\" + name)}, root));
    }
    make_tree(root.path(), tree, [&](std::string_view text) { return root.host_expand(text); });
    RunOptions options;
    options.stdout_unread = true;
    options.stdout_pipe_size = static_cast<int>(pipe_size);
    options.signal = SIGTERM;
    // The next line, whichever it is, no longer fits.
    const std::size_t longest = std::max_element(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
                                  return a.size() < b.size();
                                })->size();
    options.send_signal_when = [longest](const RunningTool& tool) {
      return tool.log_unread + longest > tool.log_capacity;
    };
    options.timeout = std::chrono::seconds(10);
    const RunResult run = run_tool(arguments(root), options);
    ASSERT_TRUE(run.signal_sent);
    ASSERT_FALSE(run.timed_out) << "the run did not end at the signal while its log was full";
    EXPECT_EQ(run.signal, SIGTERM);

    // The stop's own message goes out only if it fits at once.
    std::string log = run.out;
    const std::string interrupted = expected_output({message(MessageId::RUN_INTERRUPTED)}, root);
    if (log.ends_with(interrupted)) log.resize(log.size() - interrupted.size());
    std::size_t shown = 0;
    std::size_t shown_bytes = 0;
    while (shown < lines.size() && log.compare(shown_bytes, lines[shown].size(), lines[shown]) == 0) {
      shown_bytes += lines[shown++].size();
    }
    ASSERT_EQ(shown_bytes, log.size()) << "the log is not whole lines of the run's: " << escaped(log.substr(0, 200));
    ASSERT_LT(shown, lines.size()) << "the run ended without being stopped";
    ASSERT_LE(run.out.size(), pipe_size) << "the pipe holds more than one page";
    ASSERT_GT(log.size() + lines[shown].size(), pipe_size)
        << "the log had room for the next line at the stop: no write was blocked";

    // Each line's entry, whole, and nothing the log does not show.
    Tree wanted;
    for (int n = 0; n < static_cast<int>(shown); ++n) {
      const std::string name = entry_name(pages, n);
      wanted[name] = pages ? file(name, converted_page(0)) : folder(name);
    }
    EXPECT_EQ(tree_difference(wanted, snapshot(root.host_expand("{dst}"))), "") << shown << " lines shown";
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

// A reader that leaves the pipe non-blocking and stops reading for longer
// than the tool's wait for room looks again: the tool waits as long as it
// takes, several times over.
TEST(StalledOutput, NonBlockingLogWithLongPausesLosesNoLine) {
  if (tool_is_windows()) GTEST_SKIP() << WINE_PIPES;
  const TempRoot root;
  make_files(root);
  const std::string whole = copy_log(root, FILES);
  const auto pipe_size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t line = copy_log(root, 1).size();
  constexpr int PAUSES = 4;
  int pauses = 0;
  int pauses_that_held_the_tool = 0;
  std::optional<std::size_t> read_before_pause;
  RunOptions options;
  options.stdout_nonblocking = true;
  options.stdout_pipe_size = static_cast<int>(pipe_size);
  options.timeout = std::chrono::seconds(60);
  options.on_output = [&](const std::string& out) {
    // A pipe that filled while nobody read had the tool waiting for room.
    if (read_before_pause && out.size() - *read_before_pause + line > pipe_size) ++pauses_that_held_the_tool;
    read_before_pause.reset();
    if (pauses == PAUSES || out.size() + pipe_size >= whole.size()) return;
    ++pauses;
    read_before_pause = out.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  const RunResult run = run_tool(arguments(root), options);
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exit_status, SUCCESS);
  EXPECT_TRUE(run.out == whole) << "the log lost lines: " << run.out.size() << " of " << whole.size() << " bytes";
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(pauses_that_held_the_tool, PAUSES) << "a pause did not find the tool waiting for room";
}

}  // namespace
