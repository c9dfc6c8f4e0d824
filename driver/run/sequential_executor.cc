#include "driver/run/executors.h"
#include "driver/run/open_folders.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

class SequentialExecutor final : public Executor {
 public:
  SequentialExecutor(StepWork& work, const RunContext& run) : work_(work), run_(run) {}

  Next open_folder(Step step) override { return run(step); }
  Next submit(Step step) override { return run(step); }
  Next close_folder(Step step) override { return run(step); }
  Next wait_until_printed() override { return Next::GO_ON; }
  void walk_uses_system(bool) override {}

  int finish() override {
    open_folders_.end_all([this](Step& end) { work_.perform(end, control_); });
    return run_.stop.stop_requested() ? INTERRUPTED : status_;
  }

 private:
  // A line the stop broke off keeps its step out of the tree as well as the
  // log: not begun, or, where the line follows the work, taken back.
  Next run(Step& step) {
    if (!work_.print_step_line(step) && run_.stop.stop_requested()) return Next::STOP;
    work_.perform(step, control_);
    // Nothing else of the run is in flight, but what runs beside it may
    // hold what the step lacked: once that lets go, the step is done again.
    if (step.status == FAILED && failure_may_be_caused_by_others(step) && run_.observer.system_wanted_alone()) {
      work_.undo(step);
      work_.perform(step, control_);
    }
    if (step.status == INTERRUPTED) return Next::STOP;
    if (!work_.finish_in_turn(step) && run_.stop.stop_requested()) return take_back(step);
    open_folders_.note_printed(step);
    if (step.status == OK || !work_.failures_end_the_run()) return Next::GO_ON;
    status_ = FAILED;
    return Next::STOP;
  }

  // A folder's end stays done, as its start is shown: the folder is closed.
  Next take_back(Step& step) {
    if (step.kind != StepKind::WALK_FAILURE) work_.undo(step);
    if (step.kind == StepKind::FOLDER_DONE) open_folders_.note_printed(step);
    return Next::STOP;
  }

  StepWork& work_;
  const RunContext run_;
  // Nothing here abandons work: a stop is the run's. The bytes are the
  // observer's to count, through the mode run_mode hands over.
  const platform::WorkControl control_{run_.stop, platform::bytes_not_counted()};
  OpenFolders open_folders_;
  int status_ = OK;
};

}  // namespace

std::unique_ptr<Executor> sequential_executor(StepWork& work, const RunContext& run) {
  return std::make_unique<SequentialExecutor>(work, run);
}

}  // namespace pagemigrate
