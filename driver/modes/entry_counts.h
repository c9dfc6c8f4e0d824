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

  /// Counts the step's entry; false for a step that stands for none: the
  /// top folder, a folder's end, a failure of the walk.
  bool add(const Step& step, bool page_has_block) {
    switch (step.kind) {
      case StepKind::MAKE_FOLDER:
        if (step.top_folder) return false;
        ++folders;
        return true;
      case StepKind::COPY_FILE:
        ++copies;
        return true;
      case StepKind::CONVERT_PAGE:
        ++(page_has_block ? converted : without_block);
        return true;
      case StepKind::FOLDER_DONE:
      case StepKind::WALK_FAILURE:
        break;
    }
    return false;
  }
};

}  // namespace pagemigrate
