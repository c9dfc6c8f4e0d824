#pragma once

#include <cstdint>
#include <string>

#include "common/report.h"
#include "common/status.h"

namespace pagemigrate {

enum class StepKind {
  MAKE_FOLDER,
  // The folder made for a source folder gets that folder's permission bits,
  // once everything in it is done.
  FOLDER_DONE,
  COPY_FILE,
  CONVERT_PAGE,
  // A failure the walk itself met (a listing, a cycle, a name): nothing to do
  // but print its message in its place.
  WALK_FAILURE,
};

struct CheckTally;

/// What checking a step found beyond its report, whose lines are its
/// problems and then its warnings.
struct CheckFindings {
  unsigned warnings = 0;
  bool page_has_block = false;
  // A run reports it once, at the first page that needs it.
  bool insert_file_unopened = false;
  std::uint64_t bytes = 0;  // what doing the step would write
};

/// One thing the walk decided, in walk order: the work, the progress line
/// printed before it, and once it is done, how it went.
struct Step {
  StepKind kind = StepKind::WALK_FAILURE;
  std::string source_path;
  std::string destination_path;
  std::string progress_line;
  Report report;
  int status = OK;
  // The destination entry is this step's own, so taking the step back
  // removes it; a name another step took is left alone.
  bool made = false;
  // Set where the step is checked instead of done: the tally its outcome is
  // added to once printed.
  CheckTally* check = nullptr;
  CheckFindings found;
};

/// What every step of a run shares.
struct StepSettings {
  const std::string& insert_file;
  std::int32_t skip_record_count;
};

Step folder_step(std::string source_path, std::string destination_path);
Step folder_done_step(std::string source_path, std::string destination_path);
Step copy_step(std::string source_path, std::string destination_path, std::string progress_line);
Step page_step(std::string source_path, std::string destination_path);
Step walk_failure(Report report);

/// Does the work and fills in the outcome; prints nothing.
void perform(Step& step, const StepSettings& settings);

/// Takes back what perform made, so the step can be done again; a folder
/// is taken back only once its entries are.
void undo(Step& step);

/// A failure that other work of the same run may have caused: done again
/// alone, it may succeed.
bool failure_may_be_caused_by_others(const Step& step);

/// The step's lines, each in one write: its progress line, printed before
/// the work where the work is done in turn, and what the work reported.
/// False when a line could not be written whole.
bool print_progress(const Step& step);
bool print_outcome(const Step& step);

}  // namespace pagemigrate
