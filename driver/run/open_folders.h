#pragma once

#include <vector>

#include "driver/modes/step_work.h"
#include "driver/walk/step.h"
#include "platform/work_control.h"

namespace pagemigrate {

/// The folders whose start is printed and whose end is not, innermost last.
/// Only the thread that prints touches it.
class OpenFolders {
 public:
  /// Called for every step printed. A start that failed is open all the
  /// same, as the walk may go on into it, but its end is never done.
  void note_printed(const Step& step);
  /// At an early end: every open folder's end is done, innermost first, as
  /// a walk that unwinds would, so a folder whose bits keep its owner out
  /// does not keep them from the folders in it. Nothing is printed.
  void end_all(StepWork& work, const platform::WorkControl& control);

 private:
  struct Open {
    Step end;
    bool started;
  };
  std::vector<Open> open_;
};

}  // namespace pagemigrate
