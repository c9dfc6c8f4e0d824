#pragma once

#include "driver/step_work.h"

namespace pagemigrate {

/// The migration itself: folders made, files copied, pages converted, each
/// step announced before it is done and its outcome printed after; the
/// first failure that counts ends the run.
class Migration final : public StepWork {
 public:
  explicit Migration(const StepSettings& settings) : settings_(settings) {}

  void perform(Step& step) override;
  void undo(Step& step) override;
  bool print_progress(const Step& step) override;
  bool print_outcome(const Step& step) override;
  bool failures_end_the_run() const override { return true; }

 private:
  StepSettings settings_;
};

}  // namespace pagemigrate
