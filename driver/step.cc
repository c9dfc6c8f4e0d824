/*
 * Builds the steps a walk decides on, does each one through the platform and page calls, and can
 * take it back. The step itself carries all the state: perform fills in status, report and made,
 * then undo, failure_may_be_caused_by_others and print_outcome read them. Printing is kept apart
 * from the work, so a step can be done, undone and done again before its outcome is shown. A step
 * with check set is examined by check_step instead and printed by print_checked.
 */
#include "driver/step.h"

#include "common/console.h"
#include "convert/convert_page.h"
#include "driver/check.h"
#include "driver/progress_line.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

void perform_folder(Step& step) {
  // Private at first; the source's bits come only with FOLDER_DONE, since a source folder without
  // its write bit would otherwise refuse the entries still to be made in it.
  const platform::Result created = platform::create_private_folder(step.destination_path);
  // Set before the failure is handled: a folder that was already there leaves made false, so undo
  // will not remove it.
  step.made = static_cast<bool>(created);
  if (!created) {
    step.report.add(MessageId::FOLDER_CREATION_FAILED, step.destination_path, created.fault());
    step.status = FAILED;
  }
}

void perform_folder_done(Step& step) {
  const platform::Result given = platform::copy_permission_bits(step.source_path, step.destination_path);
  if (!given) {
    step.report.add(MessageId::FOLDER_CREATION_FAILED, step.destination_path, given.fault());
    step.status = FAILED;
  }
}

// A failed copy leaves nothing behind; one cut short by a stop did not fail
// on the file.
void perform_copy(Step& step) {
  const platform::Result copied = platform::copy_file(step.source_path, step.destination_path);
  step.made = static_cast<bool>(copied);
  if (copied) return;
  // Asked only after a failure: a copy that finished before the stop still counts as done. An
  // interrupted one gets a status but no message.
  if (platform::work_stop_requested()) {
    step.status = INTERRUPTED;
    return;
  }
  step.report.add(MessageId::FILE_COPY_FAILED, step.source_path, copied.fault());
  step.status = FAILED;
}

void perform_page(Step& step, const StepSettings& settings) {
  const PageJob job{step.source_path, step.destination_path, settings.insert_file, settings.skip_record_count};
  const PageOutcome outcome = convert_page(job, step.report);
  step.status = outcome.status;
  // Taken apart from the status, because undo goes by made alone when it decides whether to remove
  // the output.
  step.made = outcome.output_made;
}

Step step_of(StepKind kind, std::string source_path, std::string destination_path, std::string progress_line = {}) {
  Step step;
  step.kind = kind;
  step.source_path = std::move(source_path);
  step.destination_path = std::move(destination_path);
  step.progress_line = std::move(progress_line);
  return step;
}

}  // namespace

Step folder_step(std::string source_path, std::string destination_path) {
  // Built before destination_path is moved from in the next statement.
  std::string line = folder_progress_line(destination_path);
  return step_of(StepKind::MAKE_FOLDER, std::move(source_path), std::move(destination_path), std::move(line));
}

Step folder_done_step(std::string source_path, std::string destination_path) {
  return step_of(StepKind::FOLDER_DONE, std::move(source_path), std::move(destination_path));
}

Step copy_step(std::string source_path, std::string destination_path, std::string progress_line) {
  return step_of(StepKind::COPY_FILE, std::move(source_path), std::move(destination_path), std::move(progress_line));
}

Step page_step(std::string source_path, std::string destination_path) {
  return step_of(StepKind::CONVERT_PAGE, std::move(source_path), std::move(destination_path));
}

Step walk_failure(Report report) {
  // The kind stays at its default, WALK_FAILURE, for which perform does nothing, so the report
  // given here reaches print_outcome unchanged.
  Step step;
  step.report = std::move(report);
  step.status = FAILED;
  return step;
}

void perform(Step& step, const StepSettings& settings) {
  if (step.check != nullptr) return check_step(step, settings);
  switch (step.kind) {
    case StepKind::MAKE_FOLDER:
      return perform_folder(step);
    case StepKind::FOLDER_DONE:
      return perform_folder_done(step);
    case StepKind::COPY_FILE:
      return perform_copy(step);
    case StepKind::CONVERT_PAGE:
      return perform_page(step, settings);
    case StepKind::WALK_FAILURE:
      return;
  }
}

void undo(Step& step) {
  // A walk failure keeps its report, which perform could not produce again.
  if (step.kind == StepKind::WALK_FAILURE || step.kind == StepKind::FOLDER_DONE) return;
  if (step.made) {
    if (step.kind == StepKind::MAKE_FOLDER) {
      platform::remove_folder(step.destination_path);
    } else {
      platform::remove_file(step.destination_path);
    }
  }
  step.made = false;
  step.report = {};
  step.status = OK;
}

bool failure_may_be_caused_by_others(const Step& step) {
  if (step.status == OK) return false;
  switch (step.report.fault) {
    case platform::Fault::NO_ROOM:
    case platform::Fault::NO_HANDLES:
    case platform::Fault::NAME_TAKEN:
      return true;
    case platform::Fault::NONE:
    case platform::Fault::OTHER:
      return false;
  }
  return false;
}

bool print_progress(const Step& step) { return step.progress_line.empty() || print_text(step.progress_line); }

bool print_outcome(const Step& step) {
  if (step.check != nullptr) return print_checked(step);
  bool printed = true;
  // print_text stands first so that a failed line does not keep the later ones from being tried.
  for (const std::string& line : step.report.lines) printed = print_text(line) && printed;
  return printed;
}

}  // namespace pagemigrate
