// The parallel run looks for a stop request now and then, since no signal
// handler can wake a thread; nothing else may wait for that look. With the
// look made an hour apart, a tree whose every folder has work only the
// committer does (a folder's end) and a link (a wait for everything
// printed) must still go through at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "driver/run/executors.h"
#include "driver/run/parallel_executor.h"
#include "driver/walk/walk.h"
#include "tests/driver/test_run.h"
#include "tests/support/files.h"

namespace pagemigrate {
namespace {

namespace fs = std::filesystem;

// Does nothing and prints nothing: what is measured here is the hand-offs.
class CountingWork final : public StepWork {
 public:
  void perform(Step&, const platform::WorkControl&) override { ++performed; }
  void undo(Step& step) override { clear_outcome(step); }
  bool print_step_line(const Step&) override { return true; }
  bool finish_in_turn(Step&) override {
    ++printed;
    return true;
  }
  bool failures_end_the_run() const override { return true; }

  std::atomic<int> performed{0};
  int printed = 0;
};

TEST(StopPoll, NoProgressWaitsForIt) {
  constexpr int FOLDERS = 300;
  testing::TempFolder tmp;
  testing::write_file(tmp / "target.png", "t");
  for (int n = 0; n < FOLDERS; ++n) {
    const fs::path folder = fs::path(tmp / "src") / std::to_string(1000 + n);
    fs::create_directories(folder / "empty");
    fs::create_symlink("../../target.png", folder / "link.png");
  }
  fs::create_directory(tmp / "dst");
  CountingWork work;
  testing::TestRun run;
  const auto executor =
      parallel_executor(work, 16, run.context(), {.stop_poll = std::chrono::hours(1), .walk_kept_waiting = {}});
  EXPECT_EQ(walk_tree(tmp / "src", tmp / "dst", *executor, run.context()), OK);
  // Each folder: its start and end, its empty folder's start and end, the
  // link's copy; and the top folder's start and end.
  EXPECT_EQ(work.printed, FOLDERS * 5 + 2);
}

}  // namespace
}  // namespace pagemigrate
