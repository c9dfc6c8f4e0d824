#include "driver/run/open_folders.h"

namespace pagemigrate {

void OpenFolders::note_printed(const Step& step) {
  if (step.kind == StepKind::MAKE_FOLDER) open_.push_back({folder_done_step(step), step.status == OK});
  if (step.kind == StepKind::FOLDER_DONE) note_ended();
}

void OpenFolders::end_all(const std::function<void(Step&)>& end) {
  for (auto folder = open_.rbegin(); folder != open_.rend(); ++folder) {
    if (folder->started) end(folder->end);
  }
  open_.clear();
}

}  // namespace pagemigrate
