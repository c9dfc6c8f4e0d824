#pragma once

#include <cstdint>

#include "driver/steps/step.h"

namespace pagemigrate {

/// The destination entries that steps stand for, by kind, as the closing
/// lines of a run count them.
struct EntryCounts {
  std::uint64_t folders = 0;
  std::uint64_t copies = 0;
  std::uint64_t converted = 0;
  std::uint64_t without_block = 0;

  /// Counts the entry the step makes; false for a step that makes none
  /// (makes_an_entry): the top folder, a folder's end, a failure of the
  /// walk.
  bool add(const Step& step, bool page_has_block) {
    if (!makes_an_entry(step)) return false;
    if (step.kind == StepKind::MAKE_FOLDER) {
      ++folders;
    } else if (step.kind == StepKind::COPY_FILE) {
      ++copies;
    } else {
      ++(page_has_block ? converted : without_block);
    }
    return true;
  }
};

}  // namespace pagemigrate
