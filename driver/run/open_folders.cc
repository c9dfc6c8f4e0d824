/*
 * Keeps a stack of open folders, fed by printed steps, so that an early end can unwind it.
 */
#include "driver/run/open_folders.h"

namespace pagemigrate {

void OpenFolders::note_printed(const Step& step) {
  // The end step is derived now, while the start step is at hand.
  if (step.kind == StepKind::MAKE_FOLDER) open_.push_back({folder_done_step(step), step.status == OK});
  if (step.kind == StepKind::FOLDER_DONE && !open_.empty()) open_.pop_back();
}

void OpenFolders::end_all(StepWork& work, const platform::WorkControl& control) {
  for (auto folder = open_.rbegin(); folder != open_.rend(); ++folder) {
    if (folder->started) work.perform(folder->end, control);
  }
  open_.clear();
}

}  // namespace pagemigrate
