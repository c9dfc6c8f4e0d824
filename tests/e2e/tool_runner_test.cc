#include "tests/e2e/tool_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace {

using namespace pagemigrate::e2e;

// A process that outlives the one run and holds its output, as Wine's server
// does, must not keep the runner reading until the timeout.
TEST(ToolRunner, EndsWithTheChildWhateverHoldsItsOutput) {
  RunOptions options;
  options.timeout = std::chrono::seconds(10);
  const RunResult run = run_command({"sh", "-c", "sleep 60 & echo $!; echo said >&2"}, options);
  const pid_t left_behind = run.out.empty() ? 0 : static_cast<pid_t>(std::stol(run.out));
  if (left_behind > 0) ::kill(left_behind, SIGKILL);
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "said\n");
  EXPECT_GT(left_behind, 0) << run.out;
}

}  // namespace
