// Two runs in one process, each with its own context: what one prints and
// where one is stopped stays its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "common/path.h"
#include "common/status.h"
#include "driver/modes/migration.h"
#include "driver/modes/step_line.h"
#include "driver/run/run_mode.h"
#include "tests/driver/test_run.h"
#include "tests/support/files.h"

namespace pagemigrate::testing {
namespace {

namespace fs = std::filesystem;

// Runs the migration twice over one source tree into two destinations, with a separate TestRun
// holding the stop and the log of each run. The fixture writes three files, one of them in a
// subfolder, and an insert text; log_into works out the lines expected and migrate carries out a
// run. Both tests take the number of jobs as their parameter.
class TwoRuns : public ::testing::TestWithParam<unsigned> {
 protected:
  TwoRuns() {
    for (const char* name : {"a.png", "b.txt", "c/d.png"}) write_file(source_ + "/" + name, "x");
    write_file(insert_, "<P>menu</P>\n");
    fs::create_directory(first_);
    fs::create_directory(second_);
  }

  // The lines a run into destination prints, the copies' in walk order.
  std::vector<std::string> log_into(const std::string& destination) const {
    // Three files and one subfolder give four lines: the top folder has none, and the line of c
    // comes before that of the file in it.
    const std::string source_folder = child_path(source_, "c");
    const std::string folder = child_path(destination, "c");
    return {copy_step_line(child_path(source_, "a.png"), destination),
            copy_step_line(child_path(source_, "b.txt"), destination), folder_step_line(folder),
            copy_step_line(child_path(source_folder, "d.png"), folder)};
  }

  // May be called from two threads at once: it reads the fixture's constant strings, and the mode
  // and settings are its own, so each caller has to pass a different run and destination.
  int migrate(const std::string& destination, TestRun& run) {
    const StepSettings settings{insert_, 0};
    Migration migration(settings, run.log);
    return run_mode(source_, destination, migration, GetParam(), run.context());
  }

  TempFolder root_;
  const std::string source_ = root_ / "src";
  const std::string first_ = root_ / "first";
  const std::string second_ = root_ / "second";
  const std::string insert_ = root_ / "insert.txt";
};

TEST_P(TwoRuns, EachPrintsOnlyItsOwnLog) {
  TestRun first;
  TestRun second;
  // launch::async gives this run a thread of its own; a deferred one would start at get, after the
  // other run had ended.
  std::future<int> first_run = std::async(std::launch::async, [&] { return migrate(first_, first); });
  EXPECT_EQ(migrate(second_, second), OK);
  EXPECT_EQ(first_run.get(), OK);
  EXPECT_EQ(first.log.lines(), log_into(first_));
  EXPECT_EQ(second.log.lines(), log_into(second_));
}

TEST_P(TwoRuns, AStopEndsOnlyTheRunItWasAskedOf) {
  TestRun stopped;
  TestRun going_on;
  // Asked for before the run starts, so the empty log and folder do not depend on timing.
  stopped.stop.abandon_work(true);
  EXPECT_EQ(migrate(first_, stopped), INTERRUPTED);
  EXPECT_EQ(migrate(second_, going_on), OK);
  EXPECT_TRUE(stopped.log.lines().empty());
  EXPECT_TRUE(fs::is_empty(first_));
  EXPECT_EQ(going_on.log.lines(), log_into(second_));
}

INSTANTIATE_TEST_SUITE_P(Jobs, TwoRuns, ::testing::Values(1u, 16u), [](const ::testing::TestParamInfo<unsigned>& jobs) {
  return "Jobs" + std::to_string(jobs.param);
});

}  // namespace
}  // namespace pagemigrate::testing
