#include "driver/modes/verify.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/console.h"
#include "common/path.h"
#include "convert/convert_page.h"
#include "driver/modes/compare_files.h"
#include "driver/modes/entry_counts.h"
#include "driver/modes/step_line.h"
#include "driver/run/run_mode.h"
#include "driver/walk/folder_entries.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

constexpr std::uint32_t SETGID_BIT = 02000;

struct VerifyNotes final : StepNotes {
  bool page_has_block = false;
  // In a destination folder that keeps the user out: neither found nor a
  // difference of its own, since that folder's end reports it.
  bool out_of_sight = false;
  // A run reports it once, at the first page that needs it.
  bool insert_file_unopened = false;

  std::size_t memory() const override { return sizeof(*this); }
};

VerifyNotes& notes_of(Step& step) {
  if (!step.notes) step.notes = std::make_unique<VerifyNotes>();
  return static_cast<VerifyNotes&>(*step.notes);
}

// What the steps printed so far add up to; only the thread that prints
// touches it.
struct VerifyTally {
  EntryCounts counts;
  std::uint64_t differences = 0;
  bool insert_file_unopened_printed = false;
};

// What every step of a verify shares.
struct VerifySettings {
  StepSettings step;
  ReportLine insert_file_unopened;  // the line that says so
  // Folders made in a setgid folder get the bit, and pass it on.
  std::uint32_t folder_bits_given = 0;
};

// why: a fault that other work may have caused (no handles) has the step
// done again alone before it counts.
void fail(Step& step, MessageId id, const std::string& path, platform::Fault why) {
  step.report.add(id, path, why);
  step.status = FAILED;
}

void differs(Step& step, MessageId id) { fail(step, id, step.destination_path, platform::Fault::OTHER); }

// What the destination holds where a step would make something.
enum class Found { THERE, MISSING, OTHER_KIND, OUT_OF_SIGHT, UNREADABLE, NO_HANDLES };

Found look_at(const std::string& path, platform::EntryKind kind) {
  const platform::EntryKind found = platform::entry_kind(path);
  if (found == kind) return Found::THERE;
  if (found == platform::EntryKind::MISSING) return Found::MISSING;
  return platform::entry_out_of_sight(path) ? Found::OUT_OF_SIGHT : Found::OTHER_KIND;
}

// THERE with made open.
Found open_made(const std::string& path, platform::InputFile& made) {
  const Found found = look_at(path, platform::EntryKind::FILE);
  if (found != Found::THERE) return found;
  const platform::Result opened = made.open(path);
  if (opened) return Found::THERE;
  return opened.fault() == platform::Fault::NO_HANDLES ? Found::NO_HANDLES : Found::UNREADABLE;
}

// A destination entry that is not what the step makes. False when there
// is nothing more of it to compare.
bool report_found(Step& step, Found found) {
  switch (found) {
    case Found::THERE:
      return true;
    case Found::MISSING:
      differs(step, MessageId::DESTINATION_ENTRY_MISSING);
      return false;
    case Found::OTHER_KIND:
      differs(step, MessageId::DESTINATION_ENTRY_KIND_DIFFERS);
      return false;
    case Found::OUT_OF_SIGHT:
      notes_of(step).out_of_sight = true;
      return false;
    case Found::UNREADABLE:
      differs(step, MessageId::DESTINATION_ENTRY_UNREADABLE);
      return true;
    case Found::NO_HANDLES:
      break;
  }
  return false;
}

void compare_bits(Step& step, std::uint32_t given = 0) {
  if (permission_bits_differ(platform::mode_bits(source_to_read(step)), platform::mode_bits(step.destination_path),
                             given)) {
    differs(step, MessageId::DESTINATION_ENTRY_BITS_DIFFER);
  }
}

// The migration opens its source first and makes the copy next, so that is
// the order here too: with too few handles the same open fails.
void verify_copy(Step& step, const platform::WorkControl& control) {
  platform::InputFile source;
  if (const platform::Result opened = source.open(source_to_read(step)); !opened) {
    return fail(step, MessageId::FILE_COPY_FAILED, step.source_path, opened.fault());
  }
  platform::InputFile made;
  const Found found = open_made(step.destination_path, made);
  if (found == Found::NO_HANDLES) {
    return fail(step, MessageId::FILE_COPY_FAILED, step.source_path, platform::Fault::NO_HANDLES);
  }
  const Compared compared = compare_bytes(source, found == Found::THERE ? &made : nullptr, control);
  if (compared == Compared::STOPPED) {
    step.status = INTERRUPTED;
    return;
  }
  if (compared == Compared::SOURCE_UNREADABLE) {
    return fail(step, MessageId::FILE_COPY_FAILED, step.source_path, platform::Fault::OTHER);
  }
  if (!report_found(step, found)) return;
  if (compared == Compared::DIFFERENT) differs(step, MessageId::DESTINATION_ENTRY_CONTENT_DIFFERS);
  if (compared == Compared::MADE_UNREADABLE) differs(step, MessageId::DESTINATION_ENTRY_UNREADABLE);
  compare_bits(step);
}

// The insert file that could not be opened is the run's to report, once; a
// page that needs it is neither found nor a difference of its own. For want
// of handles it is the migration's failure, which stops it there.
void note_insert_file_unopened(Step& step, const VerifySettings& settings, platform::Fault fault) {
  step.status = FAILED;
  if (fault == platform::Fault::NO_HANDLES) {
    step.report = {};
    step.report.add(MessageId::INSERT_FILE_OPEN_FAILED, settings.step.insert_file, fault);
    return;
  }
  notes_of(step).insert_file_unopened = true;
  if (step.report.fault == platform::Fault::NONE) step.report.fault = fault;
}

bool reports_insert_file_unopened(const Report& report, const VerifySettings& settings) {
  return std::find(report.lines.begin(), report.lines.end(), settings.insert_file_unopened) != report.lines.end();
}

// Converted with nothing to compare with, for the problems of the source,
// which stand in place of what the destination lacks. insert_file_fault is
// why the insert file could not be opened, where that is known already.
void check_source_page(Step& step, const VerifySettings& settings, const PageJob& job, Found found,
                       const platform::WorkControl& control,
                       std::optional<platform::Fault> insert_file_fault = std::nullopt) {
  const PageCheck check = check_page(job, step.report, control);
  if (check.status == INTERRUPTED) {
    step.status = INTERRUPTED;
    return;
  }
  notes_of(step).page_has_block = check.has_block;
  step.status = check.status;
  if (check.insert_file_unopened) insert_file_fault = check.insert_file_fault;
  if (insert_file_fault) note_insert_file_unopened(step, settings, *insert_file_fault);
  if (step.status != OK) return;
  if (report_found(step, found)) compare_bits(step);
}

// The migration opens the page, then makes its output, then opens the
// insert file; the page is opened first here too, so that with too few
// handles the same open fails, and a page that cannot be opened is reported
// in place of any difference.
void verify_page(Step& step, const VerifySettings& settings, const platform::WorkControl& control) {
  platform::InputFile source;
  if (const platform::Result opened = source.open(source_to_read(step)); !opened) {
    return fail(step, MessageId::INPUT_PAGE_OPEN_FAILED, step.source_path, opened.fault());
  }
  platform::InputFile made;
  const Found found = open_made(step.destination_path, made);
  if (found == Found::NO_HANDLES) {
    return fail(step, MessageId::OUTPUT_PAGE_OPEN_FAILED, step.destination_path, platform::Fault::NO_HANDLES);
  }
  source.close();
  const PageJob job{step.source_path, step.destination_path, settings.step.insert_file, settings.step.skip_record_count,
                    source_to_read(step)};
  if (found != Found::THERE) return check_source_page(step, settings, job, found, control);
  const PageComparison comparison = compare_page(job, step.report, made, control);
  if (comparison.status == INTERRUPTED) {
    step.status = INTERRUPTED;
    return;
  }
  notes_of(step).page_has_block = comparison.has_block;
  step.status = comparison.status;
  const platform::Fault fault = step.report.fault;
  if (comparison.status != OK && fault != platform::Fault::NO_HANDLES &&
      reports_insert_file_unopened(step.report, settings)) {
    // The page is read on past it, as a check reads it, for its own
    // problems; its bytes were taken in once already.
    made.close();
    step.report = {};
    const platform::WorkControl read_again{control.stop, platform::bytes_not_counted()};
    return check_source_page(step, settings, job, Found::THERE, read_again, fault);
  }
  if (comparison.status != OK) return;
  if (comparison.differs) differs(step, MessageId::DESTINATION_ENTRY_CONTENT_DIFFERS);
  compare_bits(step);
}

void verify_folder(Step& step) {
  if (step.top_folder) return;
  report_found(step, look_at(step.destination_path, platform::EntryKind::FOLDER));
}

// For want of handles the listing's own failure stands, to be redone alone;
// else the folder cannot be read, which is one difference.
void listing_failed(Step& step, const Report& failure) {
  if (failure.fault != platform::Fault::NO_HANDLES) return differs(step, MessageId::DESTINATION_ENTRY_UNREADABLE);
  step.report.lines.insert(step.report.lines.end(), failure.lines.begin(), failure.lines.end());
  step.report.fault = failure.fault;
  step.status = FAILED;
}

// In byte order of name, after the folder's expected entries: the walk
// decides its names in that order too. A folder that may be listed but not
// searched keeps every entry out of sight, so its first one tells.
void report_extra_entries(Step& step) {
  Report failure;
  FolderEntries entries(step.destination_path, &failure);
  if (entries.start() != OK) return listing_failed(step, failure);
  platform::ListingEntry entry;
  for (bool first = true;; first = false) {
    const NextEntry next = entries.next(entry);
    if (next == NextEntry::BROKEN) return listing_failed(step, failure);
    if (next == NextEntry::END) return;
    const std::string path = child_path(step.destination_path, entry.name);
    if (first && platform::entry_out_of_sight(path)) differs(step, MessageId::DESTINATION_ENTRY_UNREADABLE);
    if (std::find(step.names.begin(), step.names.end(), entry.name) != step.names.end()) continue;
    fail(step, MessageId::DESTINATION_ENTRY_EXTRA, path, platform::Fault::OTHER);
  }
}

// The folder's own bits come at its end, as the migration gives them.
void verify_folder_done(Step& step, const VerifySettings& settings) {
  if (platform::entry_kind(step.destination_path) != platform::EntryKind::FOLDER) return;
  if (!step.top_folder) compare_bits(step, settings.folder_bits_given);
  report_extra_entries(step);
}

// Out of handles with nothing else in hand: what the migration would stop
// at, so the verify stops there too.
bool ran_out_of_handles(const Step& step) {
  return step.status == FAILED && step.report.fault == platform::Fault::NO_HANDLES;
}

class Verify final : public StepWork {
 public:
  Verify(const VerifySettings& settings, VerifyTally& tally, Log& log)
      : settings_(settings), tally_(tally), log_(log) {}

  void perform(Step& step, const platform::WorkControl& control) override {
    // Nothing more is done once the run is out of handles: the failure ends
    // it at once, however far ahead the step is.
    if (out_of_handles_) {
      step.status = FAILED;
      return;
    }
    switch (step.kind) {
      case StepKind::MAKE_FOLDER:
        return verify_folder(step);
      case StepKind::FOLDER_DONE:
        return verify_folder_done(step, settings_);
      case StepKind::COPY_FILE:
        return verify_copy(step, control);
      case StepKind::CONVERT_PAGE:
        return verify_page(step, settings_, control);
      case StepKind::WALK_FAILURE:
        return;
    }
  }
  void undo(Step& step) override { clear_outcome(step); }
  bool print_step_line(const Step&) override { return true; }
  bool finish_in_turn(Step& step) override;
  // Only once the run is out of handles: the failure of the step after it
  // ends the run, and nothing more is printed.
  bool failures_end_the_run() const override { return out_of_handles_; }
  std::optional<MessageId> refusal(const Step& step) const override { return copy_line_refusal(step); }
  bool steps_write() const override { return false; }

  bool out_of_handles() const { return out_of_handles_; }

 private:
  const VerifySettings& settings_;
  VerifyTally& tally_;
  Log& log_;
  // Read by the walk's thread and the workers too.
  std::atomic<bool> out_of_handles_ = false;
};

bool Verify::finish_in_turn(Step& step) {
  if (out_of_handles_) return true;
  const auto* notes = static_cast<const VerifyNotes*>(step.notes.get());
  const bool insert_file_unopened = notes != nullptr && notes->insert_file_unopened;
  bool printed = true;
  if (insert_file_unopened && !tally_.insert_file_unopened_printed) {
    tally_.insert_file_unopened_printed = true;
    ++tally_.differences;
    printed = log_.print_text(format_line(settings_.insert_file_unopened));
  }
  printed = print_report(log_, step.report) && printed;
  if (ran_out_of_handles(step)) {
    out_of_handles_ = true;
    return printed;
  }
  tally_.differences += step.report.lines.size();
  if (step.report.lines.empty() && !insert_file_unopened && (notes == nullptr || !notes->out_of_sight)) {
    tally_.counts.add(step, notes != nullptr && notes->page_has_block);
  }
  return printed;
}

}  // namespace

int verify_migration(const std::string& source_dir, const std::string& destination_dir, const StepSettings& settings,
                     unsigned jobs, const RunContext& run) {
  const VerifySettings shared{settings, ReportLine{MessageId::INSERT_FILE_OPEN_FAILED, settings.insert_file},
                              platform::mode_bits(destination_dir).value_or(0) & SETGID_BIT};
  VerifyTally tally;
  Verify verify(shared, tally, run.log);
  if (const int status = run_mode(source_dir, destination_dir, verify, jobs, run); status == INTERRUPTED) {
    return status;
  }
  // Stopped where the migration would stop, with its message last.
  if (verify.out_of_handles()) return FAILED;
  run.log.print_text(format_message(MessageId::VERIFY_SUMMARY,
                                    {std::to_string(tally.counts.folders), std::to_string(tally.counts.copies),
                                     std::to_string(tally.counts.converted), std::to_string(tally.counts.without_block),
                                     std::to_string(tally.differences)}));
  return tally.differences == 0 ? OK : FAILED;
}

}  // namespace pagemigrate
