// A log read slowly: the run does steps ahead of it at many jobs, none at
// one. How far ahead it may go is the executor's bound, shown in the
// executor's own tests: a whole tree of small files fits in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::testing::write_file;

constexpr int FILES = 3000;
constexpr int PIPE_SIZE = 4096;

// Long names make long lines, so that the few the pipe holds, printed but
// not yet read, blur the count little.
std::string file_name(int n) {
  char number[16];
  std::snprintf(number, sizeof number, "%04d", n);
  return std::string(150, 'n') + number + ".txt";
}

TEST(WorkAhead, GoesOnAheadOfALogReadSlowlyOnlyAtManyJobs) {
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
  // Listing the destination at every sip would cost seconds.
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
  EXPECT_LE(most_ahead, (jobs > 1 ? FILES : 1) + in_pipe);
  if (jobs > 1) {
    EXPECT_GT(most_ahead, in_pipe + 1) << "no step was done ahead of the log: the run was not parallel";
  }
}

}  // namespace
