// A log read slowly: the run may do steps ahead of it, but no more than its
// bound, however far behind the reader falls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/executor.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::testing::write_file;

// Enough files of long names that the bound in memory is met long before
// the end.
constexpr int FILES = 10000;
constexpr int PIPE_SIZE = 4096;

// Long names make long lines, so that the few the pipe holds, printed but
// not yet read, blur the count little.
std::string file_name(int n) {
  char number[16];
  std::snprintf(number, sizeof number, "%04d", n);
  return std::string(150, 'n') + number + ".txt";
}

TEST(WorkAhead, StaysWithinItsBoundWhileTheLogIsReadSlowly) {
  if (tool_is_windows()) GTEST_SKIP() << "Wine's pipes keep their own buffers, so the log seen lags unknowably";
  const TempRoot root;
  write_file(root.host_expand("{ins}"), "<P>new menu</P>\n");
  std::filesystem::create_directories(root.host_expand("{dst}"));
  for (int n = 0; n < FILES; ++n) write_file(root.host_expand("{src}/" + file_name(n)), "");
  const std::size_t line_size = root.expand("COPY {src}\\" + file_name(0) + " {dst}\r\n").size();

  const std::string destination = root.host_expand("{dst}");
  long most_ahead = 0;
  int sips = 0;
  RunOptions options;
  options.stdout_sip = PIPE_SIZE;
  options.stdout_pipe_size = PIPE_SIZE;
  options.timeout = std::chrono::seconds(60);
  // Once the run has met its bound it stays there, so a look at every
  // fourth sip finds it; listing the destination at each costs seconds.
  options.on_output = [&](const std::string& out) {
    if (++sips % 4 != 0) return;
    const auto shown = std::count(out.begin(), out.end(), '\n');
    const auto made = std::distance(std::filesystem::directory_iterator(destination), {});
    most_ahead = std::max(most_ahead, static_cast<long>(made - shown));
  };
  const RunResult run = run_tool({root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}")}, options);
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
  ASSERT_EQ(run.exit_status, SUCCESS);

  // Lines printed and still in the pipe count as not shown.
  const long in_pipe = static_cast<long>(PIPE_SIZE / line_size) + 2;
  const unsigned jobs = std::max(tool_jobs(), 1u);
  // Each step takes at least its own size and that of its paths and line.
  const std::size_t step_bytes =
      sizeof(pagemigrate::Step) + 2 * root.expand("{src}\\" + file_name(0)).size() + line_size;
  const auto bound = static_cast<long>(pagemigrate::WORK_AHEAD_BYTES / step_bytes);
  ASSERT_LT(bound, FILES / 2) << "too few files to meet the bound";
  EXPECT_LE(most_ahead, (jobs > 1 ? bound : 1) + in_pipe);
  if (jobs > 1) {
    EXPECT_GT(most_ahead, in_pipe + 1) << "no step was done ahead of the log: the run was not parallel";
  }
}

}  // namespace
