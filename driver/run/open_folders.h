#pragma once

#include <functional>
#include <vector>

#include "driver/steps/step.h"

namespace pagemigrate {

/// The folders whose start is printed and whose end is not, innermost last.
class OpenFolders {
 public:
  /// Called for every step printed. A start that failed is open all the
  /// same, as the walk may go on into it, but its end is never done.
  void note_printed(const Step& step);
  /// The innermost folder's end is done, though never to be printed.
  void note_ended() {
    if (!open_.empty()) open_.pop_back();
  }
  /// At an early end: every open folder's end is done through end,
  /// innermost first, as a walk that unwinds would, so a folder whose bits
  /// keep its owner out does not keep them from the folders in it.
  void end_all(const std::function<void(Step&)>& end);

 private:
  struct Open {
    Step end;
    bool started;
  };
  std::vector<Open> open_;
};

}  // namespace pagemigrate
