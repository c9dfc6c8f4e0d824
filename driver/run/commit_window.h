#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "driver/run/open_folders.h"
#include "driver/run/packed_step.h"
#include "driver/run/waiting_steps.h"
#include "driver/steps/step.h"

namespace pagemigrate {

/// Where a step of the window stands. AT_COMMIT: done by the committer in
/// its turn, never ahead.
enum class SlotState : std::uint8_t { WAITING, AT_COMMIT, RUNNING, DONE };

/// A step as the window holds it. The window may hold a whole tree of
/// these: small fields last.
struct Slot {
  PackedStep step;
  std::size_t folder = 0;   // which folder the step writes in
  std::uint32_t bytes = 0;  // the step's memory, as the bound counts it
  SlotState state = SlotState::WAITING;
  bool done_alone = false;  // with no other work in flight
};

/// The slot a step the walk decided starts in: a copy, a page or a folder
/// waits for a worker, a folder's end for the committer, and a failure the
/// walk met is done.
Slot decided_slot(PackedStep step, std::size_t folder, std::uint32_t bytes);

/// What a slot for this step costs the window.
std::uint32_t memory_in_window(const PackedStep& step);
std::uint32_t memory_in_window(std::size_t memory);

/// Steps of one folder a worker took together, in walk order.
struct Run {
  std::size_t folder = 0;
  std::vector<std::uint64_t> numbers;
  std::vector<Slot*> slots;
};

/// What the committer is to do next. Each is answered by the window's calls
/// named beside it, then the committer asks again.
enum class Command {
  WAIT,         // nothing until a step is done, the walk hands over or ends, or a stop
  DO_HERE,      // the front step, by the committer, now: begin_front, end_front
  PRINT,        // the steps ready in order: take_printable, next_to_print, printed, done_printing
  TAKE_BACK,    // with the work in hand asked to stop and over (idle): take_back
  END_FOLDERS,  // at an early end, the ends of the folders left open: end_open_folders
  END,          // the committer's part is over
};

/// The parallel run's decisions, on one thread at a time and with no
/// waiting of its own: the thread shell around it holds the lock, does the
/// steps, prints and undoes, and asks this what to do. Steps are known by
/// their number in walk order; the window is the steps handed over and not
/// yet printed.
///
/// The rules:
/// - Steps are printed in walk order, each once it and every step before it
///   are done.
/// - The first step in walk order whose failure counts ends the run where
///   failures end it: it is printed, the work in hand is waited for, and
///   every step done after it is undone, last first, so files go before
///   their folders.
/// - A failure that other work may have caused counts only once it comes
///   again with the step done alone: everything done from it on is undone,
///   and those steps are done again by the committer, one at a time and in
///   order, in the exclusive phase.
/// - The exclusive phase (paused) begins once no step is in hand and the
///   walk is out of the system; in it no worker takes a step and the walk
///   makes no folder and reads no listing. It ends once the steps up to the
///   last one undone are printed.
/// - A worker takes a run of waiting steps of one folder, of the folder
///   where the fewest workers write; a stop or a pause leaves the rest of a
///   run waiting, to be taken first.
/// - The window is bounded by the memory its steps hold, those being
///   printed counted; an empty one takes any step.
/// - A folder the walk makes is in hand until it is made; a folder's end is
///   done by the committer in its turn.
/// - A failure the walk met is done when it is decided; where failures end
///   the run, handing it over ends the walk.
/// - A step whose lines fail as they are printed, where that failure ends
///   the run, is the last printed: the run ends there as at any failure
///   that counts.
/// - At a stop nothing more is printed, and every step done and not printed
///   is undone, a step that the stop cut short with them; a line the stop
///   broke off leaves its step unprinted.
/// - Every folder whose start was printed and whose end was not gets its
///   end done at an early end, innermost first; a folder's end done and not
///   yet printed has ended all the same.
class CommitWindow {
 public:
  /// workers: how many may take runs at once; failures_end_the_run: the
  /// mode's, where the first failure that counts ends the run, asked at
  /// every decision, since a mode may come to say so part-way (the verify,
  /// once out of handles).
  CommitWindow(unsigned workers, std::function<bool()> failures_end_the_run, std::size_t memory_bound);

  // The walk's.

  /// Room for steps of this memory; true at a stop, which the walk must
  /// learn of.
  bool may_add(std::size_t bytes) const;
  /// What handing over meant for the walk: whether its last step was a
  /// failure of its own, and whether that ends the run.
  struct Handed {
    bool walk_failed = false;
    bool run_ends = false;
  };
  /// Steps decided, in walk order, and their memory; decided is emptied.
  Handed hand_over(std::vector<Slot>& decided, std::size_t bytes);
  /// Whether the walk may make a folder of this memory now, or must learn
  /// of a stop.
  bool may_make_folder(std::size_t bytes) const { return stopping_ || (!paused_ && may_add(bytes)); }
  /// A folder the walk is about to make: in hand until made_folder. Answers
  /// its number.
  std::uint64_t making_folder(std::uint32_t bytes);
  enum class AfterFolder {
    GO_ON,
    STOP,
    // It failed in a way others may have caused: the committer makes it
    // again alone, and the walk goes on once printed_past(its number).
    WAIT_FOR_REDO,
  };
  AfterFolder made_folder(PackedStep step, std::uint32_t bytes);
  bool printed_past(std::uint64_t number) const { return stopping_ || first_step_ > number; }
  bool all_printed() const { return stopping_ || (window_.empty() && ready_.empty()); }
  bool walk_may_use_system() const { return stopping_ || !paused_; }
  void walk_in_system(bool in_use) { walk_in_system_ = in_use; }
  void walk_over() { walk_over_ = true; }

  // The workers'.

  bool has_waiting_work() const { return !paused_ && !stopping_ && !waiting_steps_.empty(); }
  /// Marks a run of waiting steps as being done.
  void take_run(Run& run);
  /// performed: how many of the run, from its first, were done. True when
  /// the committer may have something to do now.
  bool end_run(Run& run, std::size_t performed);

  // The committer's.

  /// Whether next would answer anything but WAIT.
  bool has_command() const;
  Command next();
  /// For DO_HERE: the step, marked as being done.
  PackedStep& begin_front();
  void end_front();
  /// For PRINT: the steps to print, in order, at most most, taken off the
  /// window; they count against its memory until done_printing. The
  /// exclusive phase ends once its last step is among them.
  std::vector<Slot>& take_printable(std::size_t most);
  /// The next of them to print, or none once the batch is over. stop_asked:
  /// whether a stop was asked for. This and printed touch nothing but the
  /// batch and the open folders, which are the committer's alone, so they
  /// are called unlocked.
  Slot* next_to_print(bool stop_asked);
  /// Its lines went out, whole or not, and what printing made of the step.
  void printed(Slot& slot, Step& step, bool whole, bool stop_asked);
  /// What was not printed goes back to the front, to be undone with the
  /// steps after it.
  void done_printing();
  /// At a stop asked for: the run ends, undone from the front on.
  void stop(int status);
  /// Nothing in hand and the walk out of the system: what undoing needs.
  bool idle() const { return in_hand_ == 0 && !walk_in_system_; }
  /// For TAKE_BACK: undoes, through undo, every step done and not printed,
  /// last first; a walk failure has nothing to undo. Where the run goes on,
  /// the steps after the front are then done again alone up to the last
  /// one undone; where it ends, every step is forgotten.
  void take_back(const std::function<void(Step&)>& undo);
  /// For END_FOLDERS: does, through end, the end of every folder left open.
  void end_open_folders(const std::function<void(Step&)>& end);

  bool stopping() const { return stopping_; }
  bool paused() const { return paused_; }
  int status() const { return status_; }

 private:
  bool front_ready() const;
  bool printable(const Slot& slot) const;
  void take_failed_front();
  void end_the_run(int status);
  void undo_done_steps(const std::function<void(Step&)>& undo);

  unsigned workers_;
  std::function<bool()> failures_end_the_run_;
  std::size_t memory_bound_;

  // References to slots stay valid while others are added and the front is
  // removed, so a worker holds its slot unlocked.
  std::deque<Slot> window_;
  std::uint64_t first_step_ = 0;
  WaitingSteps waiting_steps_;
  std::size_t window_bytes_ = 0;  // the memory of the window's steps and ready_'s
  unsigned in_hand_ = 0;          // steps being done, the walk's folders included
  std::vector<std::size_t> busy_folders_;
  std::vector<Slot> ready_;
  bool paused_ = false;
  std::uint64_t alone_until_ = 0;
  bool take_back_due_ = false;
  bool stopping_ = false;
  bool folders_ended_ = false;
  bool walk_over_ = false;
  bool walk_in_system_ = false;
  int status_ = OK;

  // The committer's alone: the batch being printed, and the folders printed
  // whose end is not.
  std::size_t printed_ = 0;
  bool batch_over_ = false;
  bool failing_batch_ = false;  // the failed step that ends the run, printed whatever a stop asks
  bool failed_in_print_ = false;
  OpenFolders open_folders_;
};

}  // namespace pagemigrate
