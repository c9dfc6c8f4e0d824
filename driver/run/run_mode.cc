// A mode run over a tree: the walk, the executor for the job count, the
// run's observer told of what the mode does, and the tree counted beside
// the run where the observer wants its total.
#include <chrono>
#include <memory>
#include <optional>

#include "driver/run/executors.h"
#include "driver/run/parallel_executor.h"
#include "driver/run/run_mode.h"
#include "driver/walk/tree_count.h"
#include "driver/walk/walk.h"

namespace pagemigrate {
namespace {

// A run over within this has no use for a total, and is not slowed by a
// count.
constexpr std::chrono::milliseconds COUNT_AFTER{500};

// The run's observer, and the count of the tree beside the run, which lets
// go of what it holds when the run wants the system alone.
class CountedRun final : public RunObserver {
 public:
  CountedRun(const RunContext& run, const std::string& source_dir, const std::string& destination_dir, bool steps_write)
      : observer_(run.observer) {
    observer_.run_started(steps_write);
    if (!observer_.wants_tree_total()) return;
    count_.emplace(
        source_dir, destination_dir, run.stop, [this](const TreeTotal& total) { observer_.tree_total_counted(total); },
        COUNT_AFTER);
    count_->start();
  }
  ~CountedRun() {
    count_.reset();
    observer_.run_finished();
  }
  CountedRun(const CountedRun&) = delete;
  CountedRun& operator=(const CountedRun&) = delete;

  void source_bytes_taken_in(std::uint64_t bytes) override { observer_.source_bytes_taken_in(bytes); }
  void other_bytes_read(std::uint64_t bytes) override { observer_.other_bytes_read(bytes); }
  void bytes_written(std::uint64_t bytes) override { observer_.bytes_written(bytes); }
  void entry_worked() override { observer_.entry_worked(); }
  void entry_printed() override { observer_.entry_printed(); }
  bool system_wanted_alone() override {
    const bool count_let_go = count_ && count_->stop();
    return observer_.system_wanted_alone() || count_let_go;
  }

 private:
  RunObserver& observer_;
  std::optional<TreeCount> count_;
};

// Where a step is told as worked: once printed, for a failure the walk met,
// which nothing does, and for one that other work may have caused, which
// the executor may do again.
bool told_as_printed(const Step& step) {
  return step.kind == StepKind::WALK_FAILURE || (step.status == FAILED && failure_may_be_caused_by_others(step));
}

// The mode's work as the executor hands it over, told to the run: the
// bytes it handles, each entry done and printed. The executor owns the
// stop.
class ObservedWork final : public StepWork {
 public:
  ObservedWork(StepWork& work, RunObserver& run) : work_(work), run_(run) {}
  void perform(Step& step, const platform::WorkControl& control) override {
    work_.perform(step, {control.stop, run_});
    if (step.status != INTERRUPTED && !told_as_printed(step) && stands_for_entry(step)) run_.entry_worked();
  }
  void undo(Step& step) override { work_.undo(step); }
  bool print_step_line(const Step& step) override { return work_.print_step_line(step); }
  // Told once its lines are out, so that the line never counts more than
  // the log shows.
  bool finish_in_turn(Step& step) override {
    const bool told_now = told_as_printed(step);
    const bool printed = work_.finish_in_turn(step);
    if (stands_for_entry(step)) {
      if (told_now) run_.entry_worked();
      run_.entry_printed();
    }
    return printed;
  }
  bool failures_end_the_run() const override { return work_.failures_end_the_run(); }
  bool makes_folders() const override { return work_.makes_folders(); }
  std::optional<MessageId> refusal(const Step& step) const override { return work_.refusal(step); }
  bool steps_write() const override { return work_.steps_write(); }
  std::size_t memory_once_done(const Step& step) const override { return work_.memory_once_done(step); }

 private:
  StepWork& work_;
  RunObserver& run_;
};

}  // namespace

std::unique_ptr<Executor> executor_for(StepWork& work, unsigned jobs, const RunContext& run) {
  return jobs > 1 ? parallel_executor(work, jobs, run) : sequential_executor(work, run);
}

int run_mode(const std::string& source_dir, const std::string& destination_dir, StepWork& work, unsigned jobs,
             const RunContext& run) {
  CountedRun counted(run, source_dir, destination_dir, work.steps_write());
  const RunContext observed{run.stop, run.log, counted};
  ObservedWork observed_work(work, counted);
  const std::unique_ptr<Executor> executor = executor_for(observed_work, jobs, observed);
  const WalkRules rules{.folders_are_made = work.makes_folders(),
                        .refusal = [&work](const Step& step) { return work.refusal(step); }};
  return walk_tree(source_dir, destination_dir, *executor, observed, rules);
}

}  // namespace pagemigrate
