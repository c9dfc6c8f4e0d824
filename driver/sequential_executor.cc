/*
 * Does each step on the caller's thread before the call returns: its progress line, the work, its
 * outcome, then the note in open_folders_. Nothing is ever left waiting to be printed, so
 * wait_until_printed answers at once. The call to finish comes last, as it ends the folders still
 * open.
 */
#include "driver/executor.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

class SequentialExecutor final : public Executor {
 public:
  explicit SequentialExecutor(StepWork& work) : work_(work) {}

  Next open_folder(Step step) override { return run(step); }
  Next submit(Step step) override { return run(step); }
  Next close_folder(Step step) override { return run(step); }
  Next wait_until_printed() override { return Next::GO_ON; }
  void walk_uses_system(bool) override {}

  int finish() override {
    open_folders_.end_all(work_);
    return platform::interruption_requested() ? INTERRUPTED : status_;
  }

 private:
  Next run(Step& step) {
    work_.print_progress(step);
    work_.perform(step);
    // An interrupted step gets no outcome line and leaves status_ alone; finish asks the platform
    // about the stop instead.
    if (step.status == INTERRUPTED) return Next::STOP;
    work_.print_outcome(step);
    open_folders_.note_printed(step);
    if (step.status == OK || !work_.failures_end_the_run()) return Next::GO_ON;
    status_ = FAILED;
    return Next::STOP;
  }

  StepWork& work_;
  OpenFolders open_folders_;
  int status_ = OK;
};

}  // namespace

std::unique_ptr<Executor> sequential_executor(StepWork& work) { return std::make_unique<SequentialExecutor>(work); }

}  // namespace pagemigrate
