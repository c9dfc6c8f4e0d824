#include "tests/e2e/tool_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/e2e_case.h"
#include "tests/support/files.h"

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

// A launcher that ends with status 1 and says nothing, as Wine now and then
// does: its run is made again only if it left the folder as it was.
TEST(ToolRunner, RunsALostRunAgainOnlyIfItChangedNothing) {
  const TempRoot root;
  const std::string launcher = root.path() + "/launcher";
  pagemigrate::testing::write_file(launcher, "#!/bin/sh\necho run >> \"$RUNS_FILE\"\nexit 1\n");
  ASSERT_EQ(::chmod(launcher.c_str(), 0755), 0);
  const std::string given = root.path() + "/given";
  ::mkdir(given.c_str(), 0755);
  const char* saved = std::getenv("PAGEMIGRATE_TOOL_LAUNCHER");
  const std::string saved_launcher = saved != nullptr ? saved : "";
  ::setenv("PAGEMIGRATE_TOOL_LAUNCHER", launcher.c_str(), 1);
  struct Trial {
    std::string runs_file;
    std::string runs;
  };
  // Counted outside the folder the run was given, the trial changed nothing.
  for (const Trial& trial : {Trial{root.path() + "/runs", "run\nrun\n"}, Trial{given + "/runs", "run\n"}}) {
    SCOPED_TRACE(trial.runs_file);
    ::setenv("RUNS_FILE", trial.runs_file.c_str(), 1);
    RunOptions options;
    options.working_folder = given;
    const RunResult run = run_tool({}, options);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(pagemigrate::testing::read_file(trial.runs_file), trial.runs);
  }
  ::unsetenv("RUNS_FILE");
  if (saved_launcher.empty()) {
    ::unsetenv("PAGEMIGRATE_TOOL_LAUNCHER");
  } else {
    ::setenv("PAGEMIGRATE_TOOL_LAUNCHER", saved_launcher.c_str(), 1);
  }
}

}  // namespace
