// The parallel run. The walk hands over steps in walk order; a pool of
// workers does them as they come, ahead of the log; one committer prints
// each step's lines once it and every step before it are done, so the log is
// the sequential run's.
//
// What may be taken, what is printed, which failure counts, what is undone
// and what is done again alone are CommitWindow's decisions (its header
// states the rules). This is the thread shell around it: the lock, the
// condition variables, the workers, the committer and the log writes. It
// asks the window and does what it answers.
//
// The walk makes folders itself, on its own thread, so that a folder is
// there before the steps inside it are handed over; those count as work in
// hand too. A folder's end is done by the committer in its turn, once
// everything in it is printed, and at any early end every folder printed
// and not yet ended gets its end (OpenFolders).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "driver/run/commit_window.h"
#include "driver/run/executors.h"
#include "driver/run/packed_step.h"
#include "driver/run/parallel_executor.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

// The walk hands steps over a few at a time, so that waking a worker costs
// less than the steps it is woken for.
constexpr std::size_t HAND_OVER_SIZE = STEPS_HANDED_OVER_AT_ONCE;
// The committer takes at most this many steps off the window to print at
// once, so that a window of steps done long ago is not held twice over.
constexpr std::size_t PRINTED_AT_ONCE = 256;

// A file step's folder record lives while any step of it is in the window,
// so no other folder's can take its address meanwhile.
std::size_t folder_of(const Step& step) { return std::hash<const StepFolder*>{}(step.folder.get()); }

class ParallelExecutor final : public Executor {
 public:
  ParallelExecutor(StepWork& work, unsigned jobs, const RunContext& run, ParallelKnobs knobs)
      : work_(work),
        run_(run),
        knobs_(std::move(knobs)),
        jobs_(jobs),
        window_(
            jobs, [&work] { return work.failures_end_the_run(); }, WORK_AHEAD_BYTES) {}

  ~ParallelExecutor() override { shut_down(); }

  // False when not even one worker could be started.
  bool start();

  Next open_folder(Step step) override;
  Next submit(Step step) override;
  Next close_folder(Step step) override { return submit(std::move(step)); }
  Next wait_until_printed() override;
  void walk_uses_system(bool in_use) override;
  int finish() override;

 private:
  using Lock = std::unique_lock<std::mutex>;

  void work();
  void commit();
  void commit_in_walk_order(Lock& lock);
  // The walk's waits: the committer may be blocked writing the log, where
  // a stop's signal may have missed it, so it is woken again while it is.
  template <typename Predicate>
  void wait_on_committer(Lock& lock, Predicate ready) {
    while (!walk_may_go_on_.wait_for(lock, knobs_.stop_poll, ready)) {
      if (stop_asked()) platform::wake_log_writer();
    }
  }
  // One of the walk's waits for the window.
  template <typename Predicate>
  void keep_walk_waiting(Lock& lock, Predicate ready) {
    if (!ready() && knobs_.walk_kept_waiting) knobs_.walk_kept_waiting();
    wait_on_committer(lock, ready);
  }

  void perform_run(Run& run, std::size_t& performed);
  void perform(PackedStep& packed) {
    Step step = packed.take();
    work_.perform(step, control_);
    packed.put(std::move(step));
  }
  Next hand_over_decided();
  void do_at_front(Lock& lock);
  void print_ready(Lock& lock);
  void take_back(Lock& lock);
  void shut_down();
  bool stop_asked() const { return run_.stop.stop_requested(); }

  // Set at the start, read by every thread.
  StepWork& work_;
  const RunContext run_;
  const ParallelKnobs knobs_;
  const unsigned jobs_;
  // Abandoned by the committer while the work in hand is about to be taken
  // back, read by the workers and the walk's folders as they go.
  platform::StopToken stop_{run_.stop};
  const platform::WorkControl control_{stop_, platform::bytes_not_counted()};

  std::mutex mutex_;
  std::condition_variable work_ready_;      // workers: a step to do, or closing
  std::condition_variable progress_;        // committer: a step done, work in hand over, the walk over
  std::condition_variable walk_may_go_on_;  // walk: space in the window, a pause over, steps printed, a stop

  // Under mutex_: the window, asked by every thread; and the shut-down's
  // two flags, set by the committer and by the walk's thread.
  CommitWindow window_;
  bool committer_done_ = false;
  bool closing_ = false;

  // The walk's thread's own: steps decided and not yet handed over, and the
  // folder of the last step packed.
  std::shared_ptr<const StepFolder> last_folder_;
  std::vector<Slot> decided_;
  std::size_t decided_bytes_ = 0;
  std::thread committer_;
  std::vector<std::thread> workers_;
  // Only a thread named as the log's writer is named again at the end: one
  // that was not may be gone by the time a stop nudges the writer.
  const bool walk_wrote_the_log_ = platform::writes_the_log();
};

bool ParallelExecutor::start() {
  try {
    committer_ = std::thread(&ParallelExecutor::commit, this);
  } catch (const std::system_error&) {
    return false;
  }
  for (unsigned i = 0; i < jobs_; ++i) {
    try {
      workers_.emplace_back(&ParallelExecutor::work, this);
    } catch (const std::system_error&) {
      break;  // fewer workers do the same work
    }
  }
  if (!workers_.empty()) return true;
  shut_down();
  return false;
}

// The workers go only once the committer has finished, which takes back any
// step done but not printed.
void ParallelExecutor::shut_down() {
  if (committer_.joinable()) {
    Lock lock(mutex_);
    window_.walk_over();
    progress_.notify_one();
    wait_on_committer(lock, [&] { return committer_done_; });
    lock.unlock();
    committer_.join();
    // What follows the run is printed here again, by the thread that wrote
    // the log before it.
    if (walk_wrote_the_log_) platform::set_log_writer(true);
  }
  {
    const Lock lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

// Unlocked. A pause or a stop leaves the rest of the run undone.
void ParallelExecutor::perform_run(Run& run, std::size_t& performed) {
  for (Slot* slot : run.slots) {
    if (stop_.stop_requested()) return;
    perform(slot->step);
    ++performed;
  }
}

void ParallelExecutor::work() {
  Run run;
  Lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return closing_ || (!stop_asked() && window_.has_waiting_work()); });
    if (closing_) return;
    window_.take_run(run);
    lock.unlock();
    std::size_t performed = 0;
    perform_run(run, performed);
    lock.lock();
    if (window_.end_run(run, performed)) progress_.notify_one();
  }
}

Next ParallelExecutor::hand_over_decided() {
  if (decided_.empty()) return Next::GO_ON;
  Lock lock(mutex_);
  keep_walk_waiting(lock, [&] { return window_.may_add(decided_bytes_); });
  if (window_.stopping()) return Next::STOP;
  const std::size_t handed_over = decided_.size();
  const CommitWindow::Handed handed = window_.hand_over(decided_, decided_bytes_);
  decided_bytes_ = 0;
  if (handed_over == 1) {
    work_ready_.notify_one();
  } else {
    work_ready_.notify_all();
  }
  // A folder's end at the front, or the walk's failure, is the committer's
  // to do, at once.
  if (window_.has_command() || handed.walk_failed) progress_.notify_one();
  return handed.run_ends ? Next::STOP : Next::GO_ON;
}

Next ParallelExecutor::submit(Step step) {
  const std::size_t folder = folder_of(step);
  const bool walk_failed = step.kind == StepKind::WALK_FAILURE;
  const std::size_t once_done = work_.memory_once_done(step);
  PackedStep packed(std::move(step), last_folder_);
  const std::uint32_t bytes = memory_in_window(packed) + static_cast<std::uint32_t>(once_done);
  decided_.push_back(decided_slot(std::move(packed), folder, bytes));
  decided_bytes_ += bytes;
  if (walk_failed || decided_.size() == HAND_OVER_SIZE) return hand_over_decided();
  return Next::GO_ON;
}

// Done on the walk's thread, so that the folder is there before the steps
// inside it are handed over.
Next ParallelExecutor::open_folder(Step step) {
  if (hand_over_decided() == Next::STOP) return Next::STOP;
  Lock lock(mutex_);
  const std::uint32_t bytes = memory_in_window(sizeof(Slot) + memory_of(step));
  keep_walk_waiting(lock, [&] { return window_.may_make_folder(bytes); });
  if (window_.stopping()) return Next::STOP;
  const std::uint64_t number = window_.making_folder(bytes);
  lock.unlock();
  work_.perform(step, control_);
  PackedStep packed(std::move(step), last_folder_);
  lock.lock();
  const CommitWindow::AfterFolder after = window_.made_folder(std::move(packed), bytes);
  progress_.notify_one();
  switch (after) {
    case CommitWindow::AfterFolder::STOP:
      return Next::STOP;
    case CommitWindow::AfterFolder::GO_ON:
      return Next::GO_ON;
    case CommitWindow::AfterFolder::WAIT_FOR_REDO:
      break;
  }
  keep_walk_waiting(lock, [&] { return window_.printed_past(number); });
  return window_.stopping() ? Next::STOP : Next::GO_ON;
}

Next ParallelExecutor::wait_until_printed() {
  if (hand_over_decided() == Next::STOP) return Next::STOP;
  Lock lock(mutex_);
  keep_walk_waiting(lock, [&] { return window_.all_printed(); });
  return window_.stopping() ? Next::STOP : Next::GO_ON;
}

void ParallelExecutor::walk_uses_system(bool in_use) {
  Lock lock(mutex_);
  if (in_use) keep_walk_waiting(lock, [&] { return window_.walk_may_use_system(); });
  window_.walk_in_system(in_use);
  if (!in_use) progress_.notify_one();
}

int ParallelExecutor::finish() {
  hand_over_decided();
  shut_down();
  return stop_asked() ? INTERRUPTED : window_.status();
}

void ParallelExecutor::commit() {
  platform::set_log_writer(true);
  Lock lock(mutex_);
  commit_in_walk_order(lock);
  platform::set_log_writer(false);
  committer_done_ = true;
  walk_may_go_on_.notify_all();
}

void ParallelExecutor::commit_in_walk_order(Lock& lock) {
  for (;;) {
    // A signal handler cannot wake a thread, so the request is looked for
    // now and then.
    progress_.wait_for(lock, knobs_.stop_poll, [&] { return window_.has_command() || stop_asked(); });
    if (stop_asked()) window_.stop(INTERRUPTED);
    switch (window_.next()) {
      case Command::WAIT:
        break;
      case Command::DO_HERE:
        do_at_front(lock);
        break;
      case Command::PRINT:
        print_ready(lock);
        break;
      case Command::TAKE_BACK:
        take_back(lock);
        break;
      case Command::END_FOLDERS:
        window_.end_open_folders([this](Step& end) { work_.perform(end, control_); });
        break;
      case Command::END:
        return;
    }
  }
}

// Only the committer removes steps from the window, so the front stays.
void ParallelExecutor::do_at_front(Lock& lock) {
  PackedStep& front = window_.begin_front();
  lock.unlock();
  perform(front);
  lock.lock();
  window_.end_front();
}

// Unlocked, so that workers can go on reporting; only the committer
// removes steps, so the order holds.
void ParallelExecutor::print_ready(Lock& lock) {
  const bool paused = window_.paused();
  window_.take_printable(PRINTED_AT_ONCE);
  if (paused && !window_.paused()) work_ready_.notify_all();
  walk_may_go_on_.notify_all();
  lock.unlock();
  while (Slot* slot = window_.next_to_print(stop_asked())) {
    Step step = slot->step.take();
    const bool progress_printed = work_.print_step_line(step);
    const bool whole = work_.finish_in_turn(step) && progress_printed;
    window_.printed(*slot, step, whole, stop_asked());
  }
  lock.lock();
  window_.done_printing();
  walk_may_go_on_.notify_all();
}

// The work in hand is all after the front, and about to be taken back, so
// it is asked to stop where it is.
void ParallelExecutor::take_back(Lock& lock) {
  walk_may_go_on_.notify_all();
  work_ready_.notify_all();
  stop_.abandon_work(true);
  progress_.wait(lock, [&] { return window_.idle(); });
  stop_.abandon_work(false);
  // What runs beside the run lets go of what it holds before steps are done
  // again alone, in case it was what they lacked.
  if (window_.paused()) run_.observer.system_wanted_alone();
  window_.take_back([this](Step& step) { work_.undo(step); });
}

}  // namespace

std::unique_ptr<Executor> parallel_executor(StepWork& work, unsigned jobs, const RunContext& run, ParallelKnobs knobs) {
  auto executor = std::make_unique<ParallelExecutor>(work, jobs, run, std::move(knobs));
  if (!executor->start()) return sequential_executor(work, run);
  return executor;
}

std::unique_ptr<Executor> parallel_executor(StepWork& work, unsigned jobs, const RunContext& run) {
  return parallel_executor(work, jobs, run, ParallelKnobs{});
}

}  // namespace pagemigrate
