#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/report.h"
#include "common/status.h"

namespace pagemigrate {

enum class StepKind {
  // A folder's start: the folder made for a source folder. The top folder
  // of the run is there already, and its step makes nothing.
  MAKE_FOLDER,
  // A folder's end, once everything in it is done: the folder made for a
  // source folder gets that folder's permission bits; the top one keeps its
  // own.
  FOLDER_DONE,
  COPY_FILE,
  CONVERT_PAGE,
  // A failure the walk itself met (a listing, a cycle, a name): nothing to do
  // but print its message in its place.
  WALK_FAILURE,
};

/// The folder a file step is in, as the walk listed it: its paths up to the
/// name, each ending in the separator. The folder's file steps share it, so
/// whoever keeps many of them keeps the paths once, and tells which folder a
/// step writes in by its record, never by reading a path.
struct StepFolder {
  std::string source;
  std::string destination;
  // A root that ends in its backslash, as C:\ does, which child_path keeps
  // as the one before the name.
  bool destination_is_root = false;

  /// The folder a copy line names: without the separator before the name,
  /// unless that is the root's own.
  std::string_view destination_folder() const {
    if (destination_is_root) return destination;
    return std::string_view(destination).substr(0, destination.empty() ? 0 : destination.size() - 1);
  }
};

/// The folder record for the entries of source_dir, made in destination_dir.
std::shared_ptr<const StepFolder> step_folder(std::string_view source_dir, std::string_view destination_dir);

/// What a mode notes of a step beyond the outcome every step has; a mode
/// that needs more derives its own.
struct StepNotes {
  virtual ~StepNotes() = default;
  /// What the notes hold, themselves included, for a bound on memory.
  virtual std::size_t memory() const = 0;
};

/// One thing the walk decided, in walk order: the work, and once it is done,
/// how it went.
struct Step {
  StepKind kind = StepKind::WALK_FAILURE;
  std::string source_path;
  std::string destination_path;
  // A copy's or a page's: the folder it is in, whose paths with its name are
  // source_path and destination_path. Null for any other step.
  std::shared_ptr<const StepFolder> folder;
  // Where the source is read when that is not source_path: a check reads a
  // link through folders the run would have made by then, which are not there.
  std::string read_path;
  // The start and end of the folders the run was given.
  bool top_folder = false;
  // A walk failure of a folder's listing, which stands for no entry of its
  // own: the folder has its step already.
  bool of_listing = false;
  // A folder's end: the names the walk decided in it, in walk order.
  std::vector<std::string> names;

  // The outcome. status is OK, FAILED with the message and the fault class
  // in report, or INTERRUPTED with nothing reported.
  Report report;
  int status = OK;
  // The destination entry is this step's own, so taking the step back
  // removes it; a name another step took is left alone.
  bool made = false;
  std::uint64_t bytes = 0;  // what the step wrote, or would write
  std::unique_ptr<StepNotes> notes;
};

Step folder_step(std::string source_path, std::string destination_path);
Step top_folder_step(std::string source_path, std::string destination_path);
Step folder_done_step(std::string source_path, std::string destination_path, bool top_folder,
                      std::vector<std::string> names);
/// The end of the folder whose start step is folder.
Step folder_done_step(const Step& folder, std::vector<std::string> names = {});
/// A file step; its paths are folder's with the file's name.
Step copy_step(std::string source_path, std::string destination_path, std::shared_ptr<const StepFolder> folder);
Step page_step(std::string source_path, std::string destination_path, std::shared_ptr<const StepFolder> folder);
Step walk_failure(Report report);
Step listing_failure(Report report);

/// Whether the step makes an entry of the destination: a folder below the
/// top, a copy, a page.
bool makes_an_entry(const Step& step);

/// Whether the step stands for one of the entries a log shows, made or
/// reported: one it makes, or an entry the walk met a failure at. The
/// status line counts these, the run's stop included; the closing lines
/// count only what was made (EntryCounts).
bool stands_for_entry(const Step& step);

/// Where the step's source is read.
inline const std::string& source_to_read(const Step& step) {
  return step.read_path.empty() ? step.source_path : step.read_path;
}

/// A failure that other work of the same run may have caused (no room, no
/// handles, a name taken): done again alone, it may succeed.
bool failure_may_be_caused_by_others(const Step& step);

/// Forgets the outcome, so that the step can be done again.
void clear_outcome(Step& step);

}  // namespace pagemigrate
