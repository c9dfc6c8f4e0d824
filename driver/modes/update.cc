#include "driver/modes/update.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/path.h"
#include "convert/convert_page.h"
#include "driver/modes/compare_files.h"
#include "driver/modes/step_line.h"
#include "driver/run/run_mode.h"
#include "driver/walk/folder_entries.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

constexpr std::uint32_t SETGID_BIT = 02000;
// What a changed file's notes cost beyond their fields: the temporary
// name's part past the folder, and the heap's own keeping of two blocks.
constexpr std::size_t TEMPORARY_NAME_SIZE = 16;
constexpr std::size_t ALLOCATION_OVERHEAD = 32;
// A fresh temporary name is drawn this often before a taken one is a
// failure like any other.
constexpr int NAME_DRAWS = 3;

// What an entry needs. A step with no notes needs nothing: it is left as it
// is, and kept as small as the window keeps any plain step.
enum class Change : std::uint8_t { MAKE, REPLACE, BITS, KIND };

struct UpdateNotes final : StepNotes {
  Change change = Change::MAKE;
  // A file: its new content, under the tool's temporary name in its folder.
  std::string temporary;
  // A folder made where an entry of another kind was: that entry, set aside.
  std::string aside;
  // A folder's end: the names in it the migration does not make, in byte
  // order, and which of them are the tool's own leftovers.
  std::vector<std::string> extras;
  std::vector<bool> leftover;
  bool bits_differ = false;

  std::size_t memory() const override {
    std::size_t bytes = sizeof(*this) + temporary.capacity() + aside.capacity() + leftover.capacity() / 8;
    for (const std::string& name : extras) bytes += sizeof(std::string) + name.capacity();
    return bytes;
  }
};

UpdateNotes& notes_of(Step& step) {
  if (!step.notes) step.notes = std::make_unique<UpdateNotes>();
  return static_cast<UpdateNotes&>(*step.notes);
}

UpdateNotes* notes_if_any(Step& step) { return static_cast<UpdateNotes*>(step.notes.get()); }

void fail(Step& step, MessageId id, const std::string& path, platform::Fault fault) {
  step.report.add(id, path, fault);
  step.status = FAILED;
}

// The migration's message for the entry, for whatever keeps it from being
// made.
void fail_entry(Step& step, platform::Fault fault) {
  switch (step.kind) {
    case StepKind::COPY_FILE:
      return fail(step, MessageId::FILE_COPY_FAILED, step.source_path, fault);
    case StepKind::CONVERT_PAGE:
      return fail(step, MessageId::OUTPUT_PAGE_OPEN_FAILED, step.destination_path, fault);
    case StepKind::MAKE_FOLDER:
    case StepKind::FOLDER_DONE:
    case StepKind::WALK_FAILURE:
      break;
  }
  fail(step, MessageId::FOLDER_MAKING_FAILED, step.destination_path, fault);
}

// A source is counted as taken in once a step: by its comparison where
// nothing is written, else by the writing.
class HeldSourceBytes final : public platform::ByteSink {
 public:
  explicit HeldSourceBytes(platform::ByteSink& sink) : sink_(sink) {}
  void source_bytes_taken_in(std::uint64_t bytes) override { held_ += bytes; }
  void other_bytes_read(std::uint64_t bytes) override { sink_.other_bytes_read(bytes); }
  void bytes_written(std::uint64_t bytes) override { sink_.bytes_written(bytes); }
  void pass_on() { sink_.source_bytes_taken_in(held_); }

 private:
  platform::ByteSink& sink_;
  std::uint64_t held_ = 0;
};

struct UpdateSettings {
  StepSettings step;
  bool delete_extras = false;
  // Folders made in a setgid folder get the bit, and pass it on.
  std::uint32_t folder_bits_given = 0;
};

// Whether the copy's destination, made, holds the source's bytes, the
// source's bits noted: nothing is written where it does. A size apart
// tells without reading.
Compared compare_copy(Step& step, platform::InputFile& made, std::optional<std::uint32_t>& source_bits,
                      const platform::WorkControl& control) {
  platform::InputFile source;
  if (const platform::Result opened = source.open(source_to_read(step)); !opened) {
    fail(step, MessageId::FILE_COPY_FAILED, step.source_path, opened.fault());
    return Compared::SOURCE_UNREADABLE;
  }
  source_bits = source.mode_bits();
  if (source.size() != made.size()) return Compared::DIFFERENT;
  return compare_sized(source, made, source.size(), control);
}

// A page is compared with a fresh conversion; a problem of the page is the
// migration's failure, reported as it reports it.
Compared compare_converted(Step& step, const UpdateSettings& settings, platform::InputFile& made,
                           std::optional<std::uint32_t>& source_bits, const platform::WorkControl& control) {
  const PageJob job{step.source_path, step.destination_path, settings.step.insert_file, settings.step.skip_record_count,
                    source_to_read(step)};
  const PageComparison comparison = compare_page(job, step.report, made, control);
  if (comparison.status == INTERRUPTED) return Compared::STOPPED;
  if (comparison.status != OK) {
    step.status = comparison.status;
    return Compared::SOURCE_UNREADABLE;
  }
  step.report = {};
  source_bits = comparison.source_bits;
  return comparison.differs ? Compared::DIFFERENT : Compared::SAME;
}

// What a file step needs, its source's problems reported as the migration
// reports them; nothing when it is as the migration makes it. The
// destination is looked at without following it, and a link, FIFO or
// device there is replaced, never read or written through.
std::optional<Change> change_for_file(Step& step, const UpdateSettings& settings,
                                      const platform::WorkControl& control) {
  switch (platform::entry_kind(step.destination_path)) {
    case platform::EntryKind::MISSING:
      return Change::MAKE;
    case platform::EntryKind::FOLDER:
      return Change::KIND;
    case platform::EntryKind::OTHER:
      return Change::REPLACE;
    case platform::EntryKind::FILE:
      break;
  }
  // One that cannot be read is written anew, but not for want of handles,
  // which other work may hold: that is the step's failure, to be redone.
  platform::InputFile made;
  if (const platform::Result opened = made.open_no_follow(step.destination_path); !opened) {
    if (opened.fault() != platform::Fault::NO_HANDLES) return Change::REPLACE;
    fail_entry(step, opened.fault());
    return std::nullopt;
  }
  std::optional<std::uint32_t> source_bits;
  const Compared compared = step.kind == StepKind::COPY_FILE
                                ? compare_copy(step, made, source_bits, control)
                                : compare_converted(step, settings, made, source_bits, control);
  switch (compared) {
    case Compared::SAME:
      break;
    case Compared::DIFFERENT:
    case Compared::MADE_UNREADABLE:
      return Change::REPLACE;
    case Compared::STOPPED:
      step.status = INTERRUPTED;
      return std::nullopt;
    case Compared::SOURCE_UNREADABLE:
      // A problem found opening the source is in its report already.
      if (step.status == OK) fail(step, MessageId::FILE_COPY_FAILED, step.source_path, platform::Fault::OTHER);
      return std::nullopt;
  }
  if (permission_bits_differ(source_bits, made.mode_bits())) return Change::BITS;
  return std::nullopt;
}

// The new content under a temporary name; a failure leaves nothing of it.
void write_new_content(Step& step, const UpdateSettings& settings, UpdateNotes& notes,
                       const platform::WorkControl& control) {
  for (int draw = 0; draw < NAME_DRAWS; ++draw) {
    const std::optional<std::string> temporary = platform::temporary_path_beside(step.destination_path);
    if (!temporary) return fail_entry(step, platform::Fault::OTHER);
    step.report = {};
    step.status = OK;
    if (step.kind == StepKind::COPY_FILE) {
      const platform::Result copied =
          platform::copy_file(source_to_read(step), *temporary, settings.step.durability, control);
      if (copied) {
        notes.temporary = *temporary;
        break;
      }
      if (control.stop_requested()) {
        step.status = INTERRUPTED;
        return;
      }
      fail(step, MessageId::FILE_COPY_FAILED, step.source_path, copied.fault());
    } else {
      const PageJob job{step.source_path,
                        step.destination_path,
                        settings.step.insert_file,
                        settings.step.skip_record_count,
                        source_to_read(step),
                        settings.step.durability,
                        *temporary};
      const PageOutcome outcome = convert_page(job, step.report, control);
      step.status = outcome.status;
      // The page is swapped in whole or not at all: a part-made one stays
      // out of the destination, and the old page with it.
      if (outcome.status == OK) {
        notes.temporary = *temporary;
        break;
      }
      if (outcome.output_made) platform::remove_file(*temporary);
    }
    if (step.report.fault != platform::Fault::NAME_TAKEN) break;
  }
  if (step.status == OK) step.bytes = platform::file_size(notes.temporary).value_or(0);
}

void perform_file(Step& step, const UpdateSettings& settings, const platform::WorkControl& control) {
  HeldSourceBytes comparing(control.bytes);
  const std::optional<Change> change = change_for_file(step, settings, {control.stop, comparing});
  if (!change || *change == Change::BITS) comparing.pass_on();
  if (!change) return;
  UpdateNotes& notes = notes_of(step);
  notes.change = *change;
  if (*change != Change::BITS) write_new_content(step, settings, notes, control);
}

// The folders this run made, which get their bits at their end as the
// migration gives them, with no line of their own; any other keeps its
// bits while the update works in it.
class MadeFolders {
 public:
  void add(const std::string& path) {
    const std::lock_guard lock(mutex_);
    made_.insert(path);
  }
  void forget(const std::string& path) {
    const std::lock_guard lock(mutex_);
    made_.erase(path);
  }
  bool contains(const std::string& path) const {
    const std::lock_guard lock(mutex_);
    return made_.contains(path);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> made_;
};

// An entry of another kind is set aside, not removed, until the folder's
// line is printed: a take-back gives it back.
void perform_folder(Step& step, MadeFolders& made) {
  if (step.top_folder) return;
  const platform::EntryKind found = platform::entry_kind(step.destination_path);
  if (found == platform::EntryKind::FOLDER) return;
  UpdateNotes& notes = notes_of(step);
  if (found != platform::EntryKind::MISSING) {
    notes.change = Change::KIND;
    if (const platform::Result set = platform::set_aside(step.destination_path, notes.aside); !set) {
      return fail(step, MessageId::FOLDER_MAKING_FAILED, step.destination_path, set.fault());
    }
  }
  const platform::Result created = platform::create_private_folder(step.destination_path);
  if (!created) {
    if (!notes.aside.empty()) platform::restore_entry(notes.aside, step.destination_path);
    notes.aside.clear();
    return fail(step, MessageId::FOLDER_MAKING_FAILED, step.destination_path, created.fault());
  }
  step.made = true;
  made.add(step.destination_path);
}

// Names in the folder that the migration does not make, in byte order as
// the listing hands them out.
void note_extras(Step& step) {
  Report failure;
  FolderEntries entries(step.destination_path, &failure);
  if (entries.start() != OK) {
    step.report = std::move(failure);
    step.status = FAILED;
    return;
  }
  platform::ListingEntry entry;
  for (;;) {
    switch (entries.next(entry)) {
      case NextEntry::END:
        return;
      case NextEntry::BROKEN:
        step.report = std::move(failure);
        step.status = FAILED;
        return;
      case NextEntry::ENTRY:
        break;
    }
    if (std::find(step.names.begin(), step.names.end(), entry.name) != step.names.end()) continue;
    UpdateNotes& notes = notes_of(step);
    notes.extras.push_back(entry.name);
    notes.leftover.push_back(platform::is_temporary_name(entry.name));
  }
}

// Done in its turn, once everything in the folder is printed. A folder this
// run made gets its bits now, as the migration gives them; the changes to
// one that was there wait for the folder's line.
void perform_folder_done(Step& step, const UpdateSettings& settings, const MadeFolders& made) {
  if (platform::entry_kind(step.destination_path) != platform::EntryKind::FOLDER && !step.top_folder) return;
  note_extras(step);
  if (step.status != OK) return;
  platform::Result given;
  if (step.top_folder) {
    // The top folder keeps its own bits.
  } else if (made.contains(step.destination_path)) {
    given = platform::copy_permission_bits(source_to_read(step), step.destination_path);
  } else if (permission_bits_differ(platform::mode_bits(source_to_read(step)),
                                    platform::mode_bits(step.destination_path), settings.folder_bits_given)) {
    notes_of(step).bits_differ = true;
  }
  // Every rename in it is done by now.
  if (given && settings.step.durability == platform::Durability::SYNCED) {
    given = platform::flush_folder(step.destination_path);
  }
  if (!given) fail(step, MessageId::FOLDER_MAKING_FAILED, step.destination_path, given.fault());
}

class Update final : public StepWork {
 public:
  Update(const UpdateSettings& settings, UpdateTally* tally, const RunContext& run)
      : settings_(settings), tally_(tally), run_(run) {}

  void perform(Step& step, const platform::WorkControl& control) override {
    switch (step.kind) {
      case StepKind::MAKE_FOLDER:
        return perform_folder(step, made_folders_);
      case StepKind::FOLDER_DONE:
        return perform_folder_done(step, settings_, made_folders_);
      case StepKind::COPY_FILE:
      case StepKind::CONVERT_PAGE:
        return perform_file(step, settings_, control);
      case StepKind::WALK_FAILURE:
        return;
    }
  }
  void undo(Step& step) override;
  // Every line follows the work, since only the work tells whether there is
  // anything to do.
  bool print_step_line(const Step&) override { return true; }
  bool finish_in_turn(Step& step) override;
  bool failures_end_the_run() const override { return true; }
  std::optional<MessageId> refusal(const Step& step) const override { return copy_line_refusal(step); }
  // A file that changes keeps its new content's name until printed.
  std::size_t memory_once_done(const Step& step) const override {
    return sizeof(UpdateNotes) + step.destination_path.size() + TEMPORARY_NAME_SIZE + ALLOCATION_OVERHEAD;
  }

 private:
  bool print_file(Step& step, UpdateNotes& notes);
  bool print_folder(Step& step, UpdateNotes& notes);
  bool print_folder_done(Step& step, UpdateNotes& notes);
  bool remove(Step& step, const std::string& path);
  bool finish_change(Step& step, const platform::Result& done, bool printed);

  const UpdateSettings& settings_;
  UpdateTally* tally_;
  const RunContext run_;
  UpdateTally counted_;  // when no tally is given
  MadeFolders made_folders_;

  UpdateTally& tally() { return tally_ != nullptr ? *tally_ : counted_; }
  Log& log() { return run_.log; }
  // A line that did not go out whole was broken off by a stop.
  bool stopped() const { return run_.stop.stop_requested(); }
};

void Update::undo(Step& step) {
  if (UpdateNotes* notes = notes_if_any(step)) {
    if (!notes->temporary.empty()) platform::remove_file(notes->temporary);
    if (step.made) {
      platform::remove_folder(step.destination_path);
      made_folders_.forget(step.destination_path);
    }
    if (!notes->aside.empty()) platform::restore_entry(notes->aside, step.destination_path);
  } else if (step.made) {
    platform::remove_folder(step.destination_path);
    made_folders_.forget(step.destination_path);
  }
  clear_outcome(step);
}

// A change that could not be made fails the step where it stands, with the
// migration's message for the entry.
bool Update::finish_change(Step& step, const platform::Result& done, bool printed) {
  if (done) return printed;
  fail_entry(step, done.fault());
  return print_report(log(), step.report) && printed;
}

// Each entry's line before it goes, so the log shows what is gone.
bool Update::remove(Step& step, const std::string& path) {
  bool printed = true;
  const platform::Result removed = platform::remove_entry(path, [&](const std::string& entry, bool is_folder) {
    printed = log().print_text(removal_step_line(entry, is_folder));
    if (!printed && stopped()) return false;
    ++tally().removed;
    return true;
  });
  if (removed || (!printed && stopped())) return printed;
  fail(step, MessageId::DESTINATION_ENTRY_NOT_REMOVED, path, removed.fault());
  return print_report(log(), step.report) && printed;
}

void discard_new_content(UpdateNotes& notes) {
  platform::remove_file(notes.temporary);
  notes.temporary.clear();
}

bool Update::print_file(Step& step, UpdateNotes& notes) {
  if (notes.change == Change::BITS) {
    if (!log().print_text(bits_step_line(step.destination_path)) && stopped()) return false;
    ++tally().replaced;
    return finish_change(step, platform::copy_permission_bits_to_entry(source_to_read(step), step.destination_path),
                         true);
  }
  if (notes.change == Change::KIND) {
    const bool removal_printed = remove(step, step.destination_path);
    // A failed step stays as it is, so its new content goes now; one the
    // stop broke off is taken back with it.
    if (step.status != OK) discard_new_content(notes);
    if (step.status != OK || !removal_printed) return removal_printed;
  }
  const std::string line = step_line_of(step);
  const bool printed = line.empty() ? print_report(log(), step.report) : log().print_text(line);
  if (!printed && stopped()) return false;
  const platform::Result replaced =
      platform::replace_entry(notes.temporary, step.destination_path, settings_.step.durability);
  if (replaced) {
    notes.temporary.clear();
    ++(notes.change == Change::MAKE ? tally().made : tally().replaced);
    tally().bytes += step.bytes;
  } else {
    discard_new_content(notes);
    step.report = {};
  }
  return finish_change(step, replaced, printed);
}

bool Update::print_folder(Step& step, UpdateNotes& notes) {
  if (notes.change == Change::KIND && !log().print_text(removal_step_line(step.destination_path, false)) && stopped()) {
    return false;
  }
  if (!log().print_text(folder_step_line(step.destination_path)) && stopped()) return false;
  if (notes.change != Change::KIND) {
    ++tally().made;
    return true;
  }
  ++tally().removed;
  ++tally().replaced;
  const platform::Result removed = platform::remove_entry(notes.aside, [](const std::string&, bool) { return true; });
  notes.aside.clear();
  return finish_change(step, removed, true);
}

bool Update::print_folder_done(Step& step, UpdateNotes& notes) {
  for (std::size_t i = 0; i < notes.extras.size(); ++i) {
    const std::string path = child_path(step.destination_path, notes.extras[i]);
    if (notes.leftover[i] || settings_.delete_extras) {
      const bool printed = remove(step, path);
      if (!printed || step.status != OK) return printed;
      continue;
    }
    ++tally().extras;
    if (!log().print_text(format_message(MessageId::DESTINATION_ENTRY_EXTRA, {path})) && stopped()) {
      return false;
    }
  }
  if (!notes.bits_differ) return true;
  if (!log().print_text(bits_step_line(step.destination_path)) && stopped()) return false;
  // Counted as unchanged at its start, which showed nothing.
  --tally().unchanged;
  ++tally().replaced;
  return finish_change(step, platform::copy_permission_bits_to_entry(source_to_read(step), step.destination_path),
                       true);
}

bool Update::finish_in_turn(Step& step) {
  if (step.status != OK) return print_report(log(), step.report);
  UpdateNotes* notes = notes_if_any(step);
  if (notes == nullptr) {
    if (stands_for_entry(step)) ++tally().unchanged;
    return print_report(log(), step.report);
  }
  switch (step.kind) {
    case StepKind::MAKE_FOLDER:
      return print_folder(step, *notes);
    case StepKind::FOLDER_DONE:
      return print_folder_done(step, *notes);
    case StepKind::COPY_FILE:
    case StepKind::CONVERT_PAGE:
      return print_file(step, *notes);
    case StepKind::WALK_FAILURE:
      break;
  }
  return print_report(log(), step.report);
}

}  // namespace

int update_destination(const std::string& source_dir, const std::string& destination_dir, const StepSettings& settings,
                       bool delete_extras, unsigned jobs, const RunContext& run, UpdateTally* tally) {
  const UpdateSettings shared{settings, delete_extras, platform::mode_bits(destination_dir).value_or(0) & SETGID_BIT};
  Update update(shared, tally, run);
  return run_mode(source_dir, destination_dir, update, jobs, run);
}

}  // namespace pagemigrate
