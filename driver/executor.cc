/*
 * Chooses the executor by job count, and tracks folders made but not yet done so that their
 * closing steps can still be performed.
 */
#include "driver/executor.h"

namespace pagemigrate {

std::unique_ptr<Executor> executor_for(StepWork& work, unsigned jobs) {
  return jobs > 1 ? parallel_executor(work, jobs) : sequential_executor(work);
}

void OpenFolders::note_printed(const Step& step) {
  if (step.kind == StepKind::MAKE_FOLDER && step.status == OK) ends_.push_back(folder_done_step(step));
  if (step.kind == StepKind::FOLDER_DONE && !ends_.empty()) ends_.pop_back();
}

void OpenFolders::end_all(StepWork& work) {
  // Innermost first: with a and a/b open, a/b ends before a.
  for (auto end = ends_.rbegin(); end != ends_.rend(); ++end) work.perform(*end);
  ends_.clear();
}

}  // namespace pagemigrate
