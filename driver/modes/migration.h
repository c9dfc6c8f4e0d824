#pragma once

#include "driver/steps/step_work.h"

#include <cstdint>

#include "driver/modes/entry_counts.h"
#include "driver/modes/step_line.h"

namespace pagemigrate {

/// What the log shows a migration made: the folders made, the copies and
/// pages left in the destination, and their bytes.
struct MadeTally {
  EntryCounts counts;
  std::uint64_t bytes = 0;
};

/// The migration itself: folders made, files copied, pages converted, each
/// step announced before it is done and its outcome printed after; the
/// first failure that counts ends the run.
class Migration final : public StepWork {
 public:
  /// tally, where given, adds up what each printed step made.
  Migration(const StepSettings& settings, Log& log, MadeTally* tally = nullptr)
      : settings_(settings), log_(log), tally_(tally) {}

  void perform(Step& step, const platform::WorkControl& control) override;
  void undo(Step& step) override;
  bool print_step_line(const Step& step) override;
  bool finish_in_turn(Step& step) override;
  bool failures_end_the_run() const override { return true; }
  std::optional<MessageId> refusal(const Step& step) const override { return copy_line_refusal(step); }

 private:
  StepSettings settings_;
  Log& log_;
  MadeTally* tally_;
};

}  // namespace pagemigrate
