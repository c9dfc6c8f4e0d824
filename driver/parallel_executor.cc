// The parallel run. The walk hands over steps in walk order; a pool of
// workers does them as they come, ahead of the log; one committer prints
// each step's lines once it and every step before it are done, so the log is
// the sequential run's.
//
// The first step in walk order whose failure counts ends the run: the
// committer prints it, waits for the work in hand, and takes back every
// step done after it, last first, so files go before their folders and the
// destination holds what a sequential run leaves. A failure that other work
// may have caused (no room, no handles, a name taken) does not count at
// once: every step done after it is taken back, and it and they are done
// again one at a time by the committer, each alone as in a sequential run;
// only then does a failure count.
//
// A worker takes a run of waiting steps of one folder at once and reports
// them done together, so that one round of the lock serves them all; a
// stop or a pause leaves the rest of a run waiting. Workers spread over
// the folders that have waiting steps, since the system makes one folder's
// files one at a time. The window is bounded by the memory its steps hold,
// not by their count, so that the workers go on far past one slow step; a
// file's step shares its folder's paths, so that the window reaches across
// folders of thousands of files.
//
// The walk makes folders itself, so that a folder is there before the steps
// inside it are handed over; those count as work in hand too. A folder's end
// is done by the committer in its turn, once everything in it is printed,
// and at any early end every folder printed and not yet ended gets its end
// (OpenFolders).
//
// Words used below: the window is the steps handed over and not yet
// printed, in walk order; undoing a step takes back what it made. The
// exclusive phase is the committer's alone: paused_ keeps workers from
// taking steps and the walk from making folders or reading listings, and
// it begins once no step is in hand and the walk is out of the system
// (wait_until_idle). Undoing at a stop, the redo alone and the steps up to
// alone_until_ all happen in it. The walk's own wait_until_printed, which
// waits for an empty window, is the same for the walk's link decisions.
#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/executor.h"
#include "driver/packed_step.h"
#include "driver/waiting_steps.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

// The walk hands steps over a few at a time, so that waking a worker costs
// less than the steps it is woken for.
constexpr std::size_t HAND_OVER_SIZE = STEPS_HANDED_OVER_AT_ONCE;
// A worker takes up to this many waiting steps of one folder at once, so
// that one round of the lock serves them all; fewer when there are few to
// share among the workers.
constexpr std::size_t LONGEST_RUN = 16;
// The committer takes at most this many steps off the window to print at
// once, so that a window of steps done long ago is not held twice over.
constexpr std::size_t PRINTED_AT_ONCE = 256;

// AT_COMMIT: done by the committer in its turn, never ahead.
enum class SlotState : std::uint8_t { WAITING, AT_COMMIT, RUNNING, DONE };

// The window may hold a whole tree of these: small fields last.
struct Slot {
  PackedStep step;
  std::size_t folder = 0;   // a hash of the folder the step writes in
  std::uint32_t bytes = 0;  // the step's memory, as the bound counts it
  SlotState state = SlotState::WAITING;
  bool done_alone = false;
};

// What a step costs the window: its slot, what the slot holds beyond, and
// its place among the waiting steps.
std::uint32_t memory_in_window(std::size_t memory) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(memory, UINT32_MAX));
}

std::uint32_t memory_in_window(const PackedStep& step) {
  return memory_in_window(sizeof(Slot) - sizeof(PackedStep) + step.memory() + sizeof(std::uint64_t));
}

bool may_be_caused_by_others(const Slot& slot) {
  return slot.step.whole() && failure_may_be_caused_by_others(*slot.step.whole());
}

std::size_t folder_of(const Step& step) {
  const std::string_view path = step.destination_path;
  return std::hash<std::string_view>{}(path.substr(0, path.rfind('\\')));
}

class ParallelExecutor final : public Executor {
 public:
  ParallelExecutor(StepWork& work, unsigned jobs, std::chrono::milliseconds poll)
      : work_(work), jobs_(jobs), poll_(poll) {}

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
    while (!walk_may_go_on_.wait_for(lock, poll_, ready)) {
      if (platform::interruption_requested()) platform::wake_log_writer();
    }
  }

  // Steps of one folder a worker took together, in walk order.
  struct Run {
    std::size_t folder = 0;
    std::vector<std::uint64_t> numbers;
    std::vector<Slot*> slots;
  };

  void take_run(Run& run);
  void perform_run(Run& run, std::size_t& performed);
  void end_run(Run& run, std::size_t performed);
  bool front_ready() const;
  void perform(PackedStep& packed) {
    Step step = packed.take();
    work_.perform(step);
    packed.put(std::move(step));
  }
  bool printable(const Slot& slot) const;
  // Room for steps of this memory, those being printed counted: they are
  // not printed yet. A window that is empty takes any.
  bool may_add(std::size_t bytes, const Lock&) const {
    return stopping_ || window_bytes_ + bytes <= WORK_AHEAD_BYTES || (window_.empty() && ready_.empty());
  }
  Next hand_over_decided();
  void wait_until_idle(Lock& lock);
  void print_ready(Lock& lock);
  std::uint64_t undo_done_steps();
  void redo_alone_from_front(Lock& lock);
  void stop_at_front(Lock& lock);
  void stop_at_interruption(Lock& lock);
  void shut_down();

  StepWork& work_;
  unsigned jobs_;
  std::chrono::milliseconds poll_;

  std::mutex mutex_;
  std::condition_variable work_ready_;      // workers: a step to do, or closing
  std::condition_variable progress_;        // committer: a step done, work in hand over, the walk over
  std::condition_variable walk_may_go_on_;  // walk: space in the window, a pause over, steps printed, a stop

  // The steps not yet printed, in walk order; window_[i] is step
  // first_step_ + i. References to slots stay valid while others are added
  // and the front is removed, so a worker holds its slot unlocked.
  std::deque<Slot> window_;
  std::uint64_t first_step_ = 0;
  WaitingSteps waiting_steps_;             // steps in the window that wait for a worker, by folder
  std::size_t window_bytes_ = 0;           // the memory of the window's steps and ready_'s
  unsigned in_hand_ = 0;                   // steps being done, the walk's folders included
  std::vector<std::size_t> busy_folders_;  // where the workers write now
  // While paused, only the committer does work: the steps up to alone_until_
  // are done by it, one at a time, in order.
  bool paused_ = false;
  std::uint64_t alone_until_ = 0;
  bool stopping_ = false;  // a failure counted: nothing more is done
  bool walk_over_ = false;
  bool walk_in_system_ = false;
  bool committer_done_ = false;
  bool closing_ = false;
  int status_ = OK;

  // Steps decided and not yet handed over, and the folder of the last
  // step packed; the walk's own.
  std::shared_ptr<const StepFolder> last_folder_;
  std::vector<Slot> decided_;
  std::size_t decided_bytes_ = 0;
  // Steps taken off the window to be printed, and the folders printed whose
  // end is not; the committer's own.
  std::vector<Slot> ready_;
  OpenFolders open_folders_;

  std::thread committer_;
  std::vector<std::thread> workers_;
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
    walk_over_ = true;
    progress_.notify_one();
    wait_on_committer(lock, [&] { return committer_done_; });
    lock.unlock();
    committer_.join();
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

// Files made in one folder at once queue for that folder's lock in the
// system, so a worker takes the first waiting steps of the folder where the
// fewest other workers write.
void ParallelExecutor::take_run(Run& run) {
  const std::size_t longest = std::clamp<std::size_t>(waiting_steps_.size() / jobs_, 1, LONGEST_RUN);
  run.folder = waiting_steps_.take(busy_folders_, longest, run.numbers);
  run.slots.clear();
  for (const std::uint64_t number : run.numbers) {
    Slot& slot = window_[number - first_step_];
    slot.state = SlotState::RUNNING;
    run.slots.push_back(&slot);
  }
  in_hand_ += static_cast<unsigned>(run.slots.size());
  busy_folders_.push_back(run.folder);
}

// Unlocked. A pause or a stop leaves the rest of the run undone.
void ParallelExecutor::perform_run(Run& run, std::size_t& performed) {
  for (Slot* slot : run.slots) {
    if (platform::work_stop_requested()) return;
    perform(slot->step);
    ++performed;
  }
}

void ParallelExecutor::end_run(Run& run, std::size_t performed) {
  for (std::size_t i = 0; i < run.slots.size(); ++i) {
    run.slots[i]->state = i < performed ? SlotState::DONE : SlotState::WAITING;
  }
  for (std::size_t i = run.numbers.size(); i-- > performed;) waiting_steps_.put_back(run.numbers[i], run.folder);
  in_hand_ -= static_cast<unsigned>(run.slots.size());
  busy_folders_.erase(std::find(busy_folders_.begin(), busy_folders_.end(), run.folder));
  if (run.numbers.front() == first_step_ || in_hand_ == 0) progress_.notify_one();
}

void ParallelExecutor::work() {
  Run run;
  Lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] {
      return closing_ || (!paused_ && !stopping_ && !platform::interruption_requested() && !waiting_steps_.empty());
    });
    if (closing_) return;
    take_run(run);
    lock.unlock();
    std::size_t performed = 0;
    perform_run(run, performed);
    lock.lock();
    end_run(run, performed);
  }
}

Next ParallelExecutor::hand_over_decided() {
  if (decided_.empty()) return Next::GO_ON;
  Lock lock(mutex_);
  wait_on_committer(lock, [&] { return may_add(decided_bytes_, lock); });
  if (stopping_) return Next::STOP;
  window_bytes_ += decided_bytes_;
  decided_bytes_ = 0;
  for (Slot& slot : decided_) {
    if (slot.state == SlotState::WAITING) {
      waiting_steps_.add(first_step_ + window_.size(), slot.folder);
    }
    window_.push_back(std::move(slot));
  }
  if (decided_.size() == 1) {
    work_ready_.notify_one();
  } else {
    work_ready_.notify_all();
  }
  // A folder's end at the front is the committer's to do, at once.
  if (front_ready()) progress_.notify_one();
  // A failure the walk met is done as soon as it is decided, and is last.
  const bool walk_failed = window_.back().state == SlotState::DONE && window_.back().step.status() != OK;
  decided_.clear();
  if (!walk_failed) return Next::GO_ON;
  progress_.notify_one();
  return work_.failures_end_the_run() ? Next::STOP : Next::GO_ON;
}

SlotState first_state(const Step& step) {
  switch (step.kind) {
    case StepKind::WALK_FAILURE:
      return SlotState::DONE;
    case StepKind::FOLDER_DONE:
      return SlotState::AT_COMMIT;
    case StepKind::MAKE_FOLDER:
    case StepKind::COPY_FILE:
    case StepKind::CONVERT_PAGE:
      break;
  }
  return SlotState::WAITING;
}

Next ParallelExecutor::submit(Step step) {
  const std::size_t folder = folder_of(step);
  const bool walk_failed = step.kind == StepKind::WALK_FAILURE;
  const SlotState state = first_state(step);
  // The walk tries a listing again itself once the work in hand is done, so
  // its failure counts as one met alone.
  PackedStep packed(std::move(step), last_folder_);
  const std::uint32_t bytes = memory_in_window(packed);
  decided_.push_back({std::move(packed), folder, bytes, state, walk_failed});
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
  wait_on_committer(lock, [&] { return stopping_ || (!paused_ && may_add(bytes, lock)); });
  if (stopping_) return Next::STOP;
  const std::uint64_t number = first_step_ + window_.size();
  window_bytes_ += bytes;
  ++in_hand_;
  lock.unlock();
  work_.perform(step);
  const bool made = step.status == OK;
  const bool may_be_made_alone = failure_may_be_caused_by_others(step);
  PackedStep packed(std::move(step), last_folder_);
  lock.lock();
  window_.push_back({std::move(packed), 0, bytes, SlotState::DONE, false});
  --in_hand_;
  progress_.notify_one();
  if (!made && !may_be_made_alone) return work_.failures_end_the_run() ? Next::STOP : Next::GO_ON;
  // The committer does it again alone; the walk goes on once it is printed.
  if (!made) wait_on_committer(lock, [&] { return stopping_ || first_step_ > number; });
  return stopping_ ? Next::STOP : Next::GO_ON;
}

Next ParallelExecutor::wait_until_printed() {
  if (hand_over_decided() == Next::STOP) return Next::STOP;
  Lock lock(mutex_);
  wait_on_committer(lock, [&] { return stopping_ || (window_.empty() && ready_.empty()); });
  return stopping_ ? Next::STOP : Next::GO_ON;
}

void ParallelExecutor::walk_uses_system(bool in_use) {
  Lock lock(mutex_);
  if (in_use) wait_on_committer(lock, [&] { return stopping_ || !paused_; });
  walk_in_system_ = in_use;
  if (!in_use) progress_.notify_one();
}

int ParallelExecutor::finish() {
  hand_over_decided();
  shut_down();
  return platform::interruption_requested() ? INTERRUPTED : status_;
}

bool ParallelExecutor::front_ready() const {
  if (window_.empty()) return walk_over_;
  const Slot& front = window_.front();
  return front.state == SlotState::DONE || front.state == SlotState::AT_COMMIT ||
         (front.state == SlotState::WAITING && paused_ && first_step_ <= alone_until_);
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
    progress_.wait_for(lock, poll_, [&] { return front_ready() || platform::interruption_requested(); });
    if (platform::interruption_requested()) {
      stop_at_interruption(lock);
      return;
    }
    if (!front_ready()) continue;
    if (window_.empty()) return;
    Slot& front = window_.front();
    if (front.state == SlotState::WAITING || front.state == SlotState::AT_COMMIT) {
      if (front.state == SlotState::WAITING) {
        waiting_steps_.remove_first(front.folder);
      }
      front.state = SlotState::RUNNING;
      lock.unlock();
      perform(front.step);
      lock.lock();
      front.state = SlotState::DONE;
      // A folder's end comes at the front while workers may still be busy
      // with what follows: alone only in the exclusive phase.
      front.done_alone = paused_;
    }
    // A step done alone that a stop cut short is undone with the rest,
    // never printed.
    if (front.step.status() == INTERRUPTED) {
      stop_at_interruption(lock);
      return;
    }
    if (printable(front)) {
      print_ready(lock);
    } else if (may_be_caused_by_others(front) && !front.done_alone) {
      redo_alone_from_front(lock);
    } else {
      stop_at_front(lock);
      return;
    }
  }
}

// Done, and either well or with a failure that counts and that the run goes
// on past.
bool ParallelExecutor::printable(const Slot& slot) const {
  if (slot.state != SlotState::DONE) return false;
  if (slot.step.status() == OK) return true;
  if (slot.step.status() == INTERRUPTED || work_.failures_end_the_run()) return false;
  return slot.done_alone || !may_be_caused_by_others(slot);
}

// The work in hand is all after the front, and about to be taken back, so
// it is asked to stop where it is.
void ParallelExecutor::wait_until_idle(Lock& lock) {
  platform::abandon_work_in_hand(true);
  progress_.wait(lock, [&] { return in_hand_ == 0 && !walk_in_system_; });
  platform::abandon_work_in_hand(false);
}

// Every step ready in order is printed, unlocked, so that workers can go
// on reporting; only the committer removes steps, so the order holds.
void ParallelExecutor::print_ready(Lock& lock) {
  while (!window_.empty() && printable(window_.front()) && ready_.size() < PRINTED_AT_ONCE) {
    ready_.push_back(std::move(window_.front()));
    window_.pop_front();
    ++first_step_;
  }
  if (paused_ && first_step_ > alone_until_) {
    paused_ = false;
    work_ready_.notify_all();
  }
  walk_may_go_on_.notify_all();
  lock.unlock();
  auto slot = ready_.begin();
  std::size_t printed_bytes = 0;
  for (; slot != ready_.end(); ++slot) {
    if (platform::interruption_requested()) break;
    Step step = slot->step.take();
    const bool progress_printed = work_.print_progress(step);
    const bool printed = work_.print_outcome(step) && progress_printed;
    if (!printed && platform::interruption_requested()) {
      slot->step.put(std::move(step));
      break;
    }
    open_folders_.note_printed(step);
    printed_bytes += slot->bytes;
  }
  // A folder's end is done before it is printed, and only at the front, so
  // its start is printed: one that the stop leaves unprinted has ended all
  // the same.
  for (auto unprinted = slot; unprinted != ready_.end(); ++unprinted) {
    if (unprinted->step.kind() == StepKind::FOLDER_DONE) open_folders_.note_printed(*unprinted->step.whole());
  }
  lock.lock();
  // A line that the stop broke off leaves its step, and those after it, not
  // shown: they go back to the front, to be taken back with the rest.
  for (auto unshown = ready_.end(); unshown != slot;) {
    window_.push_front(std::move(*--unshown));
    --first_step_;
  }
  ready_.clear();
  window_bytes_ -= printed_bytes;
  walk_may_go_on_.notify_all();
}

// Last first, so that a folder's entries go before the folder. Answers the
// number of the last step that was done.
std::uint64_t ParallelExecutor::undo_done_steps() {
  std::uint64_t last_done = first_step_;
  for (std::size_t i = window_.size(); i-- > 0;) {
    Slot& slot = window_[i];
    // A walk failure has nothing to undo and stays done.
    if (slot.state != SlotState::DONE || slot.step.kind() == StepKind::WALK_FAILURE) continue;
    last_done = std::max(last_done, first_step_ + i);
    Step step = slot.step.take();
    work_.undo(step);
    slot.step.put(std::move(step));
    slot.state = SlotState::WAITING;
  }
  // Nothing is in hand now, so the waiting steps are those of the window.
  waiting_steps_.clear();
  for (std::size_t i = 0; i < window_.size(); ++i) {
    if (window_[i].state == SlotState::WAITING) waiting_steps_.add(first_step_ + i, window_[i].folder);
  }
  return last_done;
}

// Everything done from the front on is undone, and the committer does
// those steps again, alone and in order.
void ParallelExecutor::redo_alone_from_front(Lock& lock) {
  paused_ = true;
  wait_until_idle(lock);
  alone_until_ = undo_done_steps();
}

// The failed step stays as it is: what it left is what a sequential run
// leaves. Its lines are printed at once; the work in hand after it is then
// waited for and taken back.
void ParallelExecutor::stop_at_front(Lock& lock) {
  stopping_ = true;
  status_ = FAILED;
  walk_may_go_on_.notify_all();
  const Step failed = window_.front().step.take();
  window_bytes_ -= window_.front().bytes;
  window_.pop_front();
  ++first_step_;
  lock.unlock();
  work_.print_progress(failed);
  work_.print_outcome(failed);
  open_folders_.note_printed(failed);
  lock.lock();
  wait_until_idle(lock);
  undo_done_steps();
  window_.clear();
  waiting_steps_.clear();
  window_bytes_ = 0;
  open_folders_.end_all(work_);
}

// Nothing more is printed, and every step done but not printed is taken
// back: the destination holds what the log shows, and the entry reports the
// stop.
void ParallelExecutor::stop_at_interruption(Lock& lock) {
  stopping_ = true;
  status_ = INTERRUPTED;
  walk_may_go_on_.notify_all();
  work_ready_.notify_all();
  wait_until_idle(lock);
  undo_done_steps();
  window_.clear();
  waiting_steps_.clear();
  window_bytes_ = 0;
  open_folders_.end_all(work_);
}

}  // namespace

std::unique_ptr<Executor> parallel_executor(StepWork& work, unsigned jobs, std::chrono::milliseconds stop_poll) {
  auto executor = std::make_unique<ParallelExecutor>(work, jobs, stop_poll);
  if (!executor->start()) return sequential_executor(work);
  return executor;
}

}  // namespace pagemigrate
