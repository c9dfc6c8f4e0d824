#include "driver/run/commit_window.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace pagemigrate {
namespace {

// A worker takes up to this many waiting steps of one folder at once, so
// that one round of the lock serves them all; fewer when there are few to
// share among the workers.
constexpr std::size_t LONGEST_RUN = 16;

bool may_be_caused_by_others(const Slot& slot) {
  return slot.step.whole() && failure_may_be_caused_by_others(*slot.step.whole());
}

}  // namespace

std::uint32_t memory_in_window(std::size_t memory) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(memory, UINT32_MAX));
}

// Its slot, what the slot holds beyond, and its place among the waiting
// steps.
std::uint32_t memory_in_window(const PackedStep& step) {
  return memory_in_window(sizeof(Slot) - sizeof(PackedStep) + step.memory() + sizeof(std::uint64_t));
}

Slot decided_slot(PackedStep step, std::size_t folder, std::uint32_t bytes) {
  switch (step.kind()) {
    case StepKind::WALK_FAILURE:
      return {std::move(step), folder, bytes, SlotState::DONE, true};
    case StepKind::FOLDER_DONE:
      return {std::move(step), folder, bytes, SlotState::AT_COMMIT, false};
    case StepKind::MAKE_FOLDER:
    case StepKind::COPY_FILE:
    case StepKind::CONVERT_PAGE:
      break;
  }
  return {std::move(step), folder, bytes, SlotState::WAITING, false};
}

CommitWindow::CommitWindow(unsigned workers, std::function<bool()> failures_end_the_run, std::size_t memory_bound)
    : workers_(std::max(workers, 1u)),
      failures_end_the_run_(std::move(failures_end_the_run)),
      memory_bound_(memory_bound) {}

bool CommitWindow::may_add(std::size_t bytes) const {
  return stopping_ || window_bytes_ + bytes <= memory_bound_ || (window_.empty() && ready_.empty());
}

CommitWindow::Handed CommitWindow::hand_over(std::vector<Slot>& decided, std::size_t bytes) {
  window_bytes_ += bytes;
  for (Slot& slot : decided) {
    if (slot.state == SlotState::WAITING) waiting_steps_.add(first_step_ + window_.size(), slot.folder);
    window_.push_back(std::move(slot));
  }
  decided.clear();
  // A failure the walk met is done as soon as it is decided, and is last.
  Handed handed;
  handed.walk_failed = window_.back().state == SlotState::DONE && window_.back().step.status() != OK;
  handed.run_ends = handed.walk_failed && failures_end_the_run_();
  return handed;
}

std::uint64_t CommitWindow::making_folder(std::uint32_t bytes) {
  window_bytes_ += bytes;
  ++in_hand_;
  return first_step_ + window_.size();
}

CommitWindow::AfterFolder CommitWindow::made_folder(PackedStep step, std::uint32_t bytes, bool failed,
                                                    bool may_be_made_alone) {
  window_.push_back({std::move(step), 0, bytes, SlotState::DONE, false});
  --in_hand_;
  if (failed && !may_be_made_alone) return failures_end_the_run_() ? AfterFolder::STOP : AfterFolder::GO_ON;
  if (failed) return AfterFolder::WAIT_FOR_REDO;
  return stopping_ ? AfterFolder::STOP : AfterFolder::GO_ON;
}

// Files made in one folder at once queue for that folder's lock in the
// system, so a worker takes the first waiting steps of the folder where the
// fewest other workers write.
void CommitWindow::take_run(Run& run) {
  const std::size_t longest = std::clamp<std::size_t>(waiting_steps_.size() / workers_, 1, LONGEST_RUN);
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

bool CommitWindow::end_run(Run& run, std::size_t performed) {
  for (std::size_t i = 0; i < run.slots.size(); ++i) {
    run.slots[i]->state = i < performed ? SlotState::DONE : SlotState::WAITING;
  }
  for (std::size_t i = run.numbers.size(); i-- > performed;) waiting_steps_.put_back(run.numbers[i], run.folder);
  in_hand_ -= static_cast<unsigned>(run.slots.size());
  busy_folders_.erase(std::find(busy_folders_.begin(), busy_folders_.end(), run.folder));
  return run.numbers.front() == first_step_ || in_hand_ == 0;
}

bool CommitWindow::front_ready() const {
  if (window_.empty()) return walk_over_;
  const Slot& front = window_.front();
  return front.state == SlotState::DONE || front.state == SlotState::AT_COMMIT ||
         (front.state == SlotState::WAITING && paused_ && first_step_ <= alone_until_);
}

AtFront CommitWindow::at_front() const {
  if (!front_ready()) return AtFront::NOT_READY;
  if (window_.empty()) return AtFront::END;
  const Slot& front = window_.front();
  if (front.state == SlotState::WAITING || front.state == SlotState::AT_COMMIT) return AtFront::DO_HERE;
  if (front.step.status() == INTERRUPTED) return AtFront::STOP_AT_STOP;
  if (printable(front)) return AtFront::PRINT;
  if (may_be_caused_by_others(front) && !front.done_alone) return AtFront::REDO_ALONE;
  return AtFront::STOP;
}

PackedStep& CommitWindow::begin_front() {
  Slot& front = window_.front();
  if (front.state == SlotState::WAITING) waiting_steps_.remove_first(front.folder);
  front.state = SlotState::RUNNING;
  return front.step;
}

// A folder's end comes at the front while workers may still be busy with
// what follows: alone only in the exclusive phase.
void CommitWindow::end_front() {
  Slot& front = window_.front();
  front.state = SlotState::DONE;
  front.done_alone = paused_;
}

// Done, and either well or with a failure that counts and that the run goes
// on past.
bool CommitWindow::printable(const Slot& slot) const {
  if (slot.state != SlotState::DONE) return false;
  if (slot.step.status() == OK) return true;
  if (slot.step.status() == INTERRUPTED || failures_end_the_run_()) return false;
  return slot.done_alone || !may_be_caused_by_others(slot);
}

std::vector<Slot>& CommitWindow::take_printable(std::size_t most) {
  while (!window_.empty() && printable(window_.front()) && ready_.size() < most) {
    ready_.push_back(std::move(window_.front()));
    window_.pop_front();
    ++first_step_;
  }
  if (paused_ && first_step_ > alone_until_) paused_ = false;
  return ready_;
}

void CommitWindow::done_printing(std::size_t shown) {
  for (std::size_t i = 0; i < shown; ++i) window_bytes_ -= ready_[i].bytes;
  for (std::size_t i = ready_.size(); i-- > shown;) {
    window_.push_front(std::move(ready_[i]));
    --first_step_;
  }
  ready_.clear();
}

Step CommitWindow::take_failed_front() {
  stop(FAILED);
  Step failed = window_.front().step.take();
  window_bytes_ -= window_.front().bytes;
  window_.pop_front();
  ++first_step_;
  return failed;
}

// Last first, so that a folder's entries go before the folder.
void CommitWindow::undo_done_steps(const std::function<void(Step&)>& undo) {
  std::uint64_t last_done = first_step_;
  for (std::size_t i = window_.size(); i-- > 0;) {
    Slot& slot = window_[i];
    // A walk failure has nothing to undo and stays done.
    if (slot.state != SlotState::DONE || slot.step.kind() == StepKind::WALK_FAILURE) continue;
    last_done = std::max(last_done, first_step_ + i);
    Step step = slot.step.take();
    undo(step);
    slot.step.put(std::move(step));
    slot.state = SlotState::WAITING;
  }
  // Nothing is in hand now, so the waiting steps are those of the window.
  waiting_steps_.clear();
  for (std::size_t i = 0; i < window_.size(); ++i) {
    if (window_[i].state == SlotState::WAITING) waiting_steps_.add(first_step_ + i, window_[i].folder);
  }
  alone_until_ = last_done;
}

void CommitWindow::clear() {
  window_.clear();
  waiting_steps_.clear();
  window_bytes_ = 0;
}

}  // namespace pagemigrate
