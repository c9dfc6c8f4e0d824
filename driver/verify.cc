/*
 * Compares a destination tree with what migrating the source would give, and reports each
 * difference. verify_migration hands a Verify to walk_folder, which works through the same kinds
 * of steps as a migration. For each step perform looks at the destination entry and puts what it
 * finds into the step's report; print_outcome then prints the report and adds it to the shared
 * tally. The summary and the returned status come from that tally once the walk is over.
 */
#include "driver/verify.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "common/console.h"
#include "common/path.h"
#include "convert/convert_page.h"
#include "driver/entry_counts.h"
#include "driver/folder_entries.h"
#include "driver/walk.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

constexpr std::size_t COMPARE_SIZE = 64 * 1024;
constexpr std::uint32_t SETGID_BIT = 02000;
// Leaves out setuid, setgid and sticky, so these are not compared unless compare_bits is given
// them as extra.
constexpr std::uint32_t PERMISSION_BITS = 0777;

// Carries what verify_page learned from perform to print_outcome, where the page is counted.
struct VerifyNotes final : StepNotes {
  bool page_has_block = false;
};

// A step lands on one side only: in counts when its report has no lines, otherwise in differences,
// once for each line.
struct VerifyTally {
  EntryCounts counts;
  std::uint64_t differences = 0;
};

// why: a fault that other work may have caused (no handles) has the step
// done again alone before it counts.
void differs(Step& step, MessageId id, platform::Fault why = platform::Fault::OTHER) {
  step.report.add(id, step.destination_path, why);
  step.status = FAILED;
}

// The destination entry is what the step would make: false, with the
// difference reported, when it is missing or another kind of thing.
bool is_there(Step& step, platform::EntryKind kind) {
  const platform::EntryKind found = platform::entry_kind(step.destination_path);
  if (found == kind) return true;
  differs(step, found == platform::EntryKind::MISSING ? MessageId::DESTINATION_ENTRY_MISSING
                                                      : MessageId::DESTINATION_ENTRY_KIND_DIFFERS);
  return false;
}

// A copy and a page get their source's bits; where files carry none there is
// nothing to compare.
void compare_bits(Step& step, std::uint32_t mask, std::uint32_t extra = 0) {
  const std::optional<std::uint32_t> source = platform::mode_bits(source_to_read(step));
  const std::optional<std::uint32_t> made = platform::mode_bits(step.destination_path);
  if (!source || !made) return;
  if ((*made & (mask | extra)) != ((*source & mask) | extra)) differs(step, MessageId::DESTINATION_ENTRY_BITS_DIFFER);
}

// When the source cannot be read this returns true with read_failed set, so the caller must look
// at read_failed before it trusts the result. A read error on the destination counts as a
// difference instead.
bool same_bytes(platform::InputFile& source, platform::InputFile& made, bool& read_failed) {
  // Both buffers are on the stack, 128 KiB together, which the calling thread must have room for.
  std::array<char, COMPARE_SIZE> wanted;
  std::array<char, COMPARE_SIZE> held;
  for (;;) {
    const std::ptrdiff_t got = source.read(wanted.data(), wanted.size());
    if (got < 0) {
      read_failed = true;
      return true;
    }
    std::ptrdiff_t have = 0;
    // A read may give fewer bytes than asked, so the destination is read until it matches the
    // source's chunk in length. Running out first means it is shorter.
    while (have < got) {
      const std::ptrdiff_t more = made.read(held.data() + have, static_cast<std::size_t>(got - have));
      if (more <= 0) return false;
      have += more;
    }
    if (std::memcmp(wanted.data(), held.data(), static_cast<std::size_t>(got)) != 0) return false;
    // The source has ended with everything equal so far; one more byte from the destination would
    // make it the longer file. Two empty files come here on the first round and are the same.
    if (got == 0) {
      char extra = 0;
      return made.read(&extra, 1) == 0;
    }
  }
}

void verify_copy(Step& step) {
  if (!is_there(step, platform::EntryKind::FILE)) return;
  platform::InputFile source;
  if (const platform::Result opened = source.open(source_to_read(step)); !opened) {
    // Trouble with the source is reported against the source path, as a copy would report it;
    // differs names the destination.
    step.report.add(MessageId::FILE_COPY_FAILED, step.source_path, opened.fault());
    step.status = FAILED;
    return;
  }
  platform::InputFile made;
  if (const platform::Result opened = made.open(step.destination_path); !opened) {
    // The fault is passed on so that a lack of handles can be told from a real difference.
    return differs(step, MessageId::DESTINATION_ENTRY_KIND_DIFFERS, opened.fault());
  }
  bool read_failed = false;
  const bool same = same_bytes(source, made, read_failed);
  if (read_failed) {
    step.report.add(MessageId::FILE_COPY_FAILED, step.source_path, platform::Fault::OTHER);
    step.status = FAILED;
    return;
  }
  if (!same) differs(step, MessageId::DESTINATION_ENTRY_CONTENT_DIFFERS);
  // Compared even when the contents differ, so one file can give two differences.
  compare_bits(step, PERMISSION_BITS);
}

void verify_page(Step& step, const StepSettings& settings) {
  if (!is_there(step, platform::EntryKind::FILE)) return;
  platform::InputFile made;
  if (const platform::Result opened = made.open(step.destination_path); !opened) {
    return differs(step, MessageId::DESTINATION_ENTRY_KIND_DIFFERS, opened.fault());
  }
  const PageJob job{step.source_path, step.destination_path, settings.insert_file, settings.skip_record_count,
                    source_to_read(step)};
  const PageComparison comparison = compare_page(job, step.report, made);
  // Leaves before any notes are made or bits compared: a page half compared says nothing about the
  // destination.
  if (comparison.status == INTERRUPTED) {
    step.status = INTERRUPTED;
    return;
  }
  auto notes = std::make_unique<VerifyNotes>();
  notes->page_has_block = comparison.has_block;
  step.notes = std::move(notes);
  // Must come before differs, which sets FAILED; assigned afterwards, it would put OK over a
  // difference just found.
  step.status = comparison.status;
  if (comparison.status != OK) return;
  if (comparison.differs) differs(step, MessageId::DESTINATION_ENTRY_CONTENT_DIFFERS);
  compare_bits(step, PERMISSION_BITS);
}

// The folder's own bits come at its end, as the migration gives them; a
// setgid bit is the one its parent passes down.
std::string folder_holding(const std::string& path) {
  const std::size_t separator = path.rfind('\\');
  return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

void verify_folder_bits(Step& step) {
  const std::optional<std::uint32_t> parent = platform::mode_bits(folder_holding(step.destination_path));
  // Without the parent's bits, or where the parent has no setgid bit, nothing extra is asked, and
  // a setgid bit on the folder itself goes unremarked.
  compare_bits(step, PERMISSION_BITS, parent ? (*parent & SETGID_BIT) : 0);
}

// In byte order of name, after the folder's expected entries: the walk
// decides its names in that order too.
void report_extra_entries(Step& step) {
  FolderEntries entries(step.destination_path, &step.report);
  if (entries.start() != OK) {
    step.status = FAILED;
    return;
  }
  platform::ListingEntry entry;
  for (;;) {
    const NextEntry next = entries.next(entry);
    if (next == NextEntry::BROKEN) {
      step.status = FAILED;
      return;
    }
    if (next == NextEntry::END) return;
    // step.names holds the entries the source accounts for. They are searched from the start for
    // each entry listed, so the cost grows with the product of the two counts.
    if (std::find(step.names.begin(), step.names.end(), entry.name) != step.names.end()) continue;
    step.report.add(MessageId::DESTINATION_ENTRY_EXTRA, child_path(step.destination_path, entry.name),
                    platform::Fault::OTHER);
    step.status = FAILED;
  }
}

void verify_folder_done(Step& step) {
  // Below the top folder, MAKE_FOLDER has already reported a folder that is missing or of another
  // kind; a second report here would count it twice.
  if (platform::entry_kind(step.destination_path) != platform::EntryKind::FOLDER) return;
  // The top folder's bits are not compared, but its extra entries are still looked for.
  if (!step.top_folder) verify_folder_bits(step);
  report_extra_entries(step);
}

// perform changes only the step it is given, while print_outcome changes the tally without a lock,
// so outcomes must be printed one at a time. The tally must outlive this object, and so must the
// string behind insert_file, which settings_ holds by reference even though it is a copy.
class Verify final : public StepWork {
 public:
  Verify(const StepSettings& settings, VerifyTally& tally) : settings_(settings), tally_(tally) {}

  void perform(Step& step) override {
    switch (step.kind) {
      case StepKind::MAKE_FOLDER:
        if (!step.top_folder) is_there(step, platform::EntryKind::FOLDER);
        return;
      case StepKind::FOLDER_DONE:
        return verify_folder_done(step);
      case StepKind::COPY_FILE:
        return verify_copy(step);
      case StepKind::CONVERT_PAGE:
        return verify_page(step, settings_);
      case StepKind::WALK_FAILURE:
        return;
    }
  }
  // Comparing makes nothing at the destination, so there is only the outcome to clear.
  void undo(Step& step) override { clear_outcome(step); }
  bool print_progress(const Step&) override { return true; }
  bool print_outcome(const Step& step) override;
  // A difference is a result to count, and the rest of the tree is still to be compared.
  bool failures_end_the_run() const override { return false; }

 private:
  StepSettings settings_;
  VerifyTally& tally_;
};

bool Verify::print_outcome(const Step& step) {
  tally_.differences += step.report.lines.size();
  if (step.report.lines.empty()) {
    // Notes are set only by verify_page, which makes the cast valid; for other steps the pointer
    // is null and the page is taken to have no block.
    const auto* notes = static_cast<const VerifyNotes*>(step.notes.get());
    tally_.counts.add(step, notes != nullptr && notes->page_has_block);
  }
  return print_report(step.report);
}

}  // namespace

int verify_migration(const std::string& source_dir, const std::string& destination_dir, const StepSettings& settings,
                     unsigned jobs) {
  VerifyTally tally;
  Verify verify(settings, tally);
  // A stopped walk gives no summary, since its counts would cover only part of the tree.
  if (const int status = walk_folder(source_dir, destination_dir, verify, jobs); status == INTERRUPTED) return status;
  print_text(format_message(MessageId::VERIFY_SUMMARY,
                            {std::to_string(tally.counts.folders), std::to_string(tally.counts.copies),
                             std::to_string(tally.counts.converted), std::to_string(tally.counts.without_block),
                             std::to_string(tally.differences)}));
  return tally.differences == 0 ? OK : FAILED;
}

}  // namespace pagemigrate
