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

// A failure that other work may have caused counts only once it comes again
// with the step done alone; one the walk met counts as it is, since the
// walk tries a listing again itself once the work in hand is done.
bool to_be_redone_alone(const Slot& slot) {
  if (slot.done_alone || slot.step.kind() == StepKind::WALK_FAILURE) return false;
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
      return {std::move(step), folder, bytes, SlotState::DONE, false};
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

CommitWindow::AfterFolder CommitWindow::made_folder(PackedStep step, std::uint32_t bytes) {
  window_.push_back({std::move(step), 0, bytes, SlotState::DONE, false});
  --in_hand_;
  const Slot& made = window_.back();
  if (made.step.status() == OK) return stopping_ ? AfterFolder::STOP : AfterFolder::GO_ON;
  if (to_be_redone_alone(made)) return AfterFolder::WAIT_FOR_REDO;
  return failures_end_the_run_() ? AfterFolder::STOP : AfterFolder::GO_ON;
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

bool CommitWindow::has_command() const { return !ready_.empty() || take_back_due_ || stopping_ || front_ready(); }

Command CommitWindow::next() {
  if (!ready_.empty()) return Command::PRINT;
  if (take_back_due_) return Command::TAKE_BACK;
  if (stopping_) return folders_ended_ ? Command::END : Command::END_FOLDERS;
  if (!front_ready()) return Command::WAIT;
  if (window_.empty()) return Command::END;
  const Slot& front = window_.front();
  if (front.state == SlotState::WAITING || front.state == SlotState::AT_COMMIT) return Command::DO_HERE;
  // A step done alone that a stop cut short is undone with the rest, never
  // printed.
  if (front.step.status() == INTERRUPTED) {
    end_the_run(INTERRUPTED);
    return Command::TAKE_BACK;
  }
  if (printable(front)) return Command::PRINT;
  if (to_be_redone_alone(front)) {
    paused_ = true;
    take_back_due_ = true;
    return Command::TAKE_BACK;
  }
  // The failed step stays as it is: what it left is what a sequential run
  // leaves. Its lines are printed first, then the work after it undone.
  take_failed_front();
  return Command::PRINT;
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
  return !to_be_redone_alone(slot);
}

std::vector<Slot>& CommitWindow::take_printable(std::size_t most) {
  while (!failing_batch_ && !window_.empty() && printable(window_.front()) && ready_.size() < most) {
    ready_.push_back(std::move(window_.front()));
    window_.pop_front();
    ++first_step_;
  }
  if (paused_ && first_step_ > alone_until_) paused_ = false;
  return ready_;
}

Slot* CommitWindow::next_to_print(bool stop_asked) {
  if (batch_over_ || printed_ == ready_.size() || (stop_asked && !failing_batch_)) return nullptr;
  return &ready_[printed_];
}

void CommitWindow::printed(Slot& slot, Step& step, bool whole, bool stop_asked) {
  if (!whole && stop_asked && !failing_batch_) {
    slot.step.put(std::move(step));
    batch_over_ = true;
    return;
  }
  open_folders_.note_printed(step);
  ++printed_;
  // Asked once the lines are out, as the sequential executor asks: the step
  // may have failed as it was printed, or its print brought the mode to end
  // the run at a failure (the verify, out of handles).
  if (step.status != OK && failures_end_the_run_()) {
    failed_in_print_ = true;
    batch_over_ = true;
  }
}

void CommitWindow::done_printing() {
  for (std::size_t i = 0; i < printed_; ++i) window_bytes_ -= ready_[i].bytes;
  for (std::size_t i = ready_.size(); i-- > printed_;) {
    window_.push_front(std::move(ready_[i]));
    --first_step_;
  }
  ready_.clear();
  printed_ = 0;
  batch_over_ = false;
  if (failed_in_print_ && !stopping_) end_the_run(FAILED);
  failing_batch_ = false;
  failed_in_print_ = false;
}

void CommitWindow::take_failed_front() {
  ready_.push_back(std::move(window_.front()));
  window_.pop_front();
  ++first_step_;
  failing_batch_ = true;
  end_the_run(FAILED);
}

void CommitWindow::stop(int status) {
  if (!stopping_) end_the_run(status);
}

void CommitWindow::end_the_run(int status) {
  stopping_ = true;
  status_ = status;
  take_back_due_ = true;
}

void CommitWindow::take_back(const std::function<void(Step&)>& undo) {
  take_back_due_ = false;
  if (!stopping_) return undo_done_steps(undo);
  // A folder's end is done only at the front, once all before it is
  // printed, so the folder it ends is the innermost open one.
  if (!window_.empty() && window_.front().step.kind() == StepKind::FOLDER_DONE &&
      window_.front().state == SlotState::DONE) {
    open_folders_.note_ended();
  }
  undo_done_steps(undo);
  window_.clear();
  waiting_steps_.clear();
  window_bytes_ = 0;
}

void CommitWindow::end_open_folders(const std::function<void(Step&)>& end) {
  open_folders_.end_all(end);
  folders_ended_ = true;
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

}  // namespace pagemigrate
