#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/messages.h"
#include "driver/steps/step.h"
#include "platform/platform.h"

namespace pagemigrate {

/// What every step of a run shares.
struct StepSettings {
  const std::string& insert_file;
  std::int32_t skip_record_count;
  platform::Durability durability = platform::Durability::ORDINARY;
};

/// What doing a step means in one mode of the run: the migration does the
/// work, the check reads where the migration would write, the verify
/// compares what is there with what the migration makes, and the update
/// writes only what differs. The executors decide when; this decides what.
/// perform and undo may run on any thread, one call at a time for a step;
/// print_step_line and finish_in_turn run on the one thread that prints, a
/// step at a time, in walk order.
class StepWork {
 public:
  virtual ~StepWork() = default;

  /// Does the step and fills in its outcome; prints nothing. Work that can
  /// take long (a copy, a page, a read through a file) looks at
  /// control.stop as it goes and hands control to what it calls; once that
  /// asks it to stop, it stops where it is, leaves nothing of what it was
  /// making, and returns with status INTERRUPTED and nothing reported: the
  /// step is neither done nor failed, and the executor takes it back or
  /// leaves it out. A folder's start and end are quick and need not look.
  /// What it writes is counted into control.bytes as it goes.
  virtual void perform(Step& step, const platform::WorkControl& control) = 0;
  /// Takes back what perform made and forgets the outcome, so the step can
  /// be done again; a folder is taken back only once its entries are.
  /// Never called for a walk failure, which has nothing to undo.
  virtual void undo(Step& step) = 0;
  /// The line printed before the work, where steps are done in turn. False
  /// when it could not be written whole.
  virtual bool print_step_line(const Step& step) = 0;
  /// Once the step's turn in the log comes: prints what it reported, and
  /// does what may only be done in walk order. False when a line could not
  /// be written whole. A mode whose work ahead of the log
  /// must destroy nothing finishes it here, each change after its line; a
  /// change that fails then fails the step, its message printed, and that
  /// failure counts at once: nothing after it is printed where failures end
  /// the run.
  virtual bool finish_in_turn(Step& step) = 0;
  /// True where the first failure that counts ends the run; false where
  /// failures are reported in their place and the run goes on past them.
  virtual bool failures_end_the_run() const = 0;
  /// True where a folder's step makes it, so a link through it leads on
  /// once it is done; where none is made, the walk follows such a link
  /// through the folders it decided as if they were there.
  virtual bool makes_folders() const { return true; }
  /// What the mode cannot do with a file step as the walk decided it: the
  /// walk fails at it with this message instead of handing it over.
  virtual std::optional<MessageId> refusal(const Step&) const { return std::nullopt; }
  /// True where the steps write what they stand for; false where they only
  /// read, as a check and a verify do.
  virtual bool steps_write() const { return true; }
  /// What a file step may hold once done beyond what it held as decided,
  /// its notes with what they point to: room the parallel run keeps for
  /// it from the start, so that work done ahead stays within its bound.
  virtual std::size_t memory_once_done(const Step&) const { return 0; }
};

}  // namespace pagemigrate
