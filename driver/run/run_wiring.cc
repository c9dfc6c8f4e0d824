// A mode run over a tree: the walk, the executor for the job count, and
// the run's observer told of what the mode does.
#include <memory>

#include "driver/run/executor.h"
#include "driver/run/parallel_executor.h"
#include "driver/walk/walk.h"

namespace pagemigrate {
namespace {

// The mode's work as the executor hands it over, told to the observer: the
// bytes it writes and each step printed. The executor owns the stop; the
// run's observer counts.
class ObservedWork final : public StepWork {
 public:
  ObservedWork(StepWork& work, RunObserver& observer) : work_(work), observer_(observer) {}
  void perform(Step& step, const platform::WorkControl& control) override {
    work_.perform(step, {control.stop, observer_});
  }
  void undo(Step& step) override { work_.undo(step); }
  bool print_step_line(const Step& step) override { return work_.print_step_line(step); }
  bool print_outcome(const Step& step) override {
    observer_.step_printed();
    return work_.print_outcome(step);
  }
  bool failures_end_the_run() const override { return work_.failures_end_the_run(); }
  bool makes_folders() const override { return work_.makes_folders(); }

 private:
  StepWork& work_;
  RunObserver& observer_;
};

// Told the run is over however walk_folder leaves.
class RunBracket {
 public:
  explicit RunBracket(RunObserver& observer) : observer_(observer) { observer_.run_started(); }
  ~RunBracket() { observer_.run_finished(); }
  RunBracket(const RunBracket&) = delete;
  RunBracket& operator=(const RunBracket&) = delete;

 private:
  RunObserver& observer_;
};

}  // namespace

std::unique_ptr<Executor> executor_for(StepWork& work, unsigned jobs) {
  return jobs > 1 ? parallel_executor(work, jobs) : sequential_executor(work);
}

int walk_folder(const std::string& source_dir, const std::string& destination_dir, StepWork& work, unsigned jobs,
                RunObserver& observer) {
  ObservedWork observed(work, observer);
  const RunBracket run(observer);
  const std::unique_ptr<Executor> executor = executor_for(observed, jobs);
  return walk_folder(source_dir, destination_dir, *executor, observer, work.makes_folders());
}

}  // namespace pagemigrate
