/*
 * Builds the steps a walk decides, sorts them for counting and for doing again, and resets them.
 * The builders fill in what the work needs and leave the outcome at its defaults, except for walk
 * failures, which start out FAILED with their report. The questions asked of a step read its kind,
 * flags and outcome and change nothing. clear_outcome empties the outcome alone, so the same
 * paths, folder and names serve the next try.
 */
#include "driver/steps/step.h"

#include <utility>

#include "common/path.h"

namespace pagemigrate {
namespace {

Step step_of(StepKind kind, std::string source_path, std::string destination_path,
             std::shared_ptr<const StepFolder> folder = nullptr) {
  Step step;
  step.kind = kind;
  step.source_path = std::move(source_path);
  step.destination_path = std::move(destination_path);
  step.folder = std::move(folder);
  return step;
}

}  // namespace

std::shared_ptr<const StepFolder> step_folder(std::string_view source_dir, std::string_view destination_dir) {
  // The paths child_path makes, up to the name.
  std::string destination = child_path(destination_dir, {});
  const bool is_root = destination.size() == destination_dir.size();
  return std::make_shared<const StepFolder>(StepFolder{child_path(source_dir, {}), std::move(destination), is_root});
}

Step folder_step(std::string source_path, std::string destination_path) {
  return step_of(StepKind::MAKE_FOLDER, std::move(source_path), std::move(destination_path));
}

Step top_folder_step(std::string source_path, std::string destination_path) {
  Step step = step_of(StepKind::MAKE_FOLDER, std::move(source_path), std::move(destination_path));
  step.top_folder = true;
  return step;
}

Step folder_done_step(std::string source_path, std::string destination_path, bool top_folder,
                      std::vector<std::string> names) {
  Step step = step_of(StepKind::FOLDER_DONE, std::move(source_path), std::move(destination_path));
  step.top_folder = top_folder;
  step.names = std::move(names);
  return step;
}

Step folder_done_step(const Step& folder, std::vector<std::string> names) {
  return folder_done_step(folder.source_path, folder.destination_path, folder.top_folder, std::move(names));
}

Step copy_step(std::string source_path, std::string destination_path, std::shared_ptr<const StepFolder> folder) {
  return step_of(StepKind::COPY_FILE, std::move(source_path), std::move(destination_path), std::move(folder));
}

Step page_step(std::string source_path, std::string destination_path, std::shared_ptr<const StepFolder> folder) {
  return step_of(StepKind::CONVERT_PAGE, std::move(source_path), std::move(destination_path), std::move(folder));
}

Step walk_failure(Report report) {
  // The kind stays at its default, WALK_FAILURE, and the paths stay empty.
  Step step;
  step.report = std::move(report);
  step.status = FAILED;
  return step;
}

Step listing_failure(Report report) {
  Step step = walk_failure(std::move(report));
  step.of_listing = true;
  return step;
}

bool makes_an_entry(const Step& step) {
  switch (step.kind) {
    case StepKind::MAKE_FOLDER:
      return !step.top_folder;
    case StepKind::COPY_FILE:
    case StepKind::CONVERT_PAGE:
      return true;
    case StepKind::WALK_FAILURE:
    case StepKind::FOLDER_DONE:
      break;
  }
  return false;
}

bool stands_for_entry(const Step& step) {
  // A folder below the top whose listing fails thus counts once, by its MAKE_FOLDER step, not
  // twice.
  return makes_an_entry(step) || (step.kind == StepKind::WALK_FAILURE && !step.of_listing);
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

void clear_outcome(Step& step) {
  step.report = {};
  step.status = OK;
  // Nothing on disk is touched here: an entry the step made has to be removed before this, while
  // made still tells that it is the step's own.
  step.made = false;
  step.bytes = 0;
  step.notes.reset();
}

}  // namespace pagemigrate
