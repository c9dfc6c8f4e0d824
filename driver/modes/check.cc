#include "driver/modes/check.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "common/console.h"
#include "convert/convert_page.h"
#include "convert/text_reader.h"
#include "driver/modes/entry_counts.h"
#include "driver/modes/step_line.h"
#include "driver/run/run_mode.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

constexpr std::size_t COPY_READ_SIZE = 64 * 1024;

// What checking a step found beyond its outcome: its report's lines are its
// problems, then its warnings.
struct CheckNotes final : StepNotes {
  unsigned warnings = 0;
  bool page_has_block = false;
  // A run reports it once, at the first page that needs it.
  bool insert_file_unopened = false;

  std::size_t memory() const override { return sizeof(*this); }
};

// What the steps printed so far add up to. Only the thread that prints
// touches it, one step at a time and in walk order.
struct CheckTally {
  std::string insert_file_unopened;
  bool insert_file_unopened_printed = false;
  std::uint64_t fragment_size = 1;
  EntryCounts counts;
  std::uint64_t problems = 0;
  std::uint64_t warnings = 0;
  // What the migration would make: its files and folders, and its files'
  // bytes in whole fragments.
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

void add_problem(Step& step, MessageId id, const std::string& path, platform::Fault fault) {
  step.report.add(id, path, fault);
  step.status = FAILED;
}

void add_warning(Step& step, CheckNotes& notes, MessageId id, const std::string& path) {
  step.report.add(id, path);
  ++notes.warnings;
}

// A copy fails on what it reads: a file that is not a regular one, a
// dangling link, one that cannot be opened or read.
void check_copy(Step& step, const platform::WorkControl& control) {
  platform::InputFile file;
  if (const platform::Result opened = file.open(source_to_read(step)); !opened) {
    return add_problem(step, MessageId::FILE_COPY_FAILED, step.source_path, opened.fault());
  }
  std::array<char, COPY_READ_SIZE> buffer;
  for (;;) {
    if (control.stop_requested()) {
      step.status = INTERRUPTED;
      return;
    }
    const std::ptrdiff_t got = file.read(buffer.data(), buffer.size());
    // The copy writes data only, never a sparse file's holes.
    if (got == 0) {
      step.bytes = file.data_bytes(step.bytes);
      return;
    }
    if (got < 0) {
      // A read broken off by the signal that asks for the stop is no fault
      // of the file.
      if (control.stop_requested()) {
        step.status = INTERRUPTED;
      } else {
        add_problem(step, MessageId::FILE_COPY_FAILED, step.source_path, platform::Fault::OTHER);
      }
      return;
    }
    step.bytes += static_cast<std::uint64_t>(got);
    control.bytes.source_bytes_taken_in(static_cast<std::uint64_t>(got));
  }
}

void check_page_step(Step& step, const StepSettings& settings, const platform::WorkControl& control) {
  const PageJob job{step.source_path, step.destination_path, settings.insert_file, settings.skip_record_count,
                    source_to_read(step)};
  const PageCheck check = check_page(job, step.report, control);
  step.status = check.status;
  if (check.status == INTERRUPTED) return;
  // A failure of the page like any other, though its line is the run's to
  // print once: what caused it may be other work.
  if (check.insert_file_unopened) {
    step.status = FAILED;
    if (step.report.fault == platform::Fault::NONE) step.report.fault = check.insert_file_fault;
  }
  auto notes = std::make_unique<CheckNotes>();
  notes->page_has_block = check.has_block;
  notes->insert_file_unopened = check.insert_file_unopened;
  step.bytes = check.bytes;
  if (check.lone_carriage_return) add_warning(step, *notes, MessageId::LONE_CARRIAGE_RETURN, step.source_path);
  if (check.second_block) add_warning(step, *notes, MessageId::SECOND_BLOCK, step.source_path);
  step.notes = std::move(notes);
}

std::uint64_t in_fragments(std::uint64_t bytes, std::uint64_t fragment_size) {
  const std::uint64_t remainder = bytes % fragment_size;
  return remainder == 0 ? bytes : bytes + (fragment_size - remainder);
}

// What a step without a problem would have made.
void count_made(const Step& step, const CheckNotes* notes, CheckTally& tally) {
  if (!tally.counts.add(step, notes != nullptr && notes->page_has_block)) return;
  ++tally.entries;
  tally.bytes += in_fragments(step.bytes, tally.fragment_size);
}

// Nothing is made and nothing announced as being done; copies and pages are
// read whole, and what was found is added up as it is printed. A problem is
// a failure of its step, with the fault that caused it, but never ends the
// run.
class Check final : public StepWork {
 public:
  Check(const StepSettings& settings, CheckTally& tally, Log& log) : settings_(settings), tally_(tally), log_(log) {}

  void perform(Step& step, const platform::WorkControl& control) override {
    switch (step.kind) {
      case StepKind::COPY_FILE:
        return check_copy(step, control);
      case StepKind::CONVERT_PAGE:
        return check_page_step(step, settings_, control);
      case StepKind::MAKE_FOLDER:
      case StepKind::FOLDER_DONE:
      case StepKind::WALK_FAILURE:
        return;
    }
  }
  void undo(Step& step) override { clear_outcome(step); }
  bool print_step_line(const Step&) override { return true; }
  bool finish_in_turn(Step& step) override;
  bool failures_end_the_run() const override { return false; }
  bool makes_folders() const override { return false; }
  std::optional<MessageId> refusal(const Step& step) const override { return copy_line_refusal(step); }
  bool steps_write() const override { return false; }

 private:
  StepSettings settings_;
  CheckTally& tally_;
  Log& log_;
};

bool Check::finish_in_turn(Step& step) {
  const auto* notes = static_cast<const CheckNotes*>(step.notes.get());
  const bool insert_file_unopened = notes != nullptr && notes->insert_file_unopened;
  const unsigned warnings = notes != nullptr ? notes->warnings : 0;
  bool printed = true;
  if (insert_file_unopened && !tally_.insert_file_unopened_printed) {
    tally_.insert_file_unopened_printed = true;
    ++tally_.problems;
    printed = log_.print_text(tally_.insert_file_unopened);
  }
  printed = print_report(log_, step.report) && printed;
  const std::size_t problems = step.report.lines.size() - warnings;
  tally_.problems += problems;
  tally_.warnings += warnings;
  if (problems == 0 && !insert_file_unopened) count_made(step, notes, tally_);
  return printed;
}

void print_warning(Log& log, CheckTally& tally, MessageId id, const std::string& path) {
  log.print_message(id, path);
  ++tally.warnings;
}

// Read through the line rules once, before the walk, for what they do to it
// quietly. One that cannot be opened or read is reported by the pages that
// need it.
void check_insert_file(const std::string& insert_file, CheckTally& tally, const RunContext& run) {
  Report unused;
  // Before the walk, outside any executor: only the run's stop stops it.
  TextReader insert(insert_file, MessageId::INSERT_FILE_READ_FAILED, run.stop, &unused);
  bool lone_carriage_return = false;
  insert.notice_lone_carriage_returns(&lone_carriage_return);
  if (!insert.open()) return;
  Chunk chunk;
  char last = '\n';
  ChunkRead read;
  while ((read = read_text_block(insert, chunk)) == ChunkRead::CHUNK) last = chunk.text().back();
  if (read != ChunkRead::END) return;
  if (last != '\n') print_warning(run.log, tally, MessageId::INSERT_FILE_LAST_LINE_UNENDED, insert_file);
  if (lone_carriage_return) print_warning(run.log, tally, MessageId::LONE_CARRIAGE_RETURN, insert_file);
}

void print_problem(Log& log, CheckTally& tally, MessageId id, std::uint64_t needed, std::uint64_t available) {
  log.print_text(format_message(id, {std::to_string(needed), std::to_string(available)}));
  ++tally.problems;
}

void check_room(Log& log, const platform::Room& room, CheckTally& tally) {
  if (tally.bytes > room.free_bytes) print_problem(log, tally, MessageId::ROOM_TOO_SMALL, tally.bytes, room.free_bytes);
  if (room.free_entries && tally.entries > *room.free_entries) {
    print_problem(log, tally, MessageId::ENTRIES_TOO_FEW, tally.entries, *room.free_entries);
  }
}

void print_summary(Log& log, const CheckTally& tally) {
  log.print_text(format_message(MessageId::CHECK_SUMMARY,
                                {std::to_string(tally.counts.folders), std::to_string(tally.counts.copies),
                                 std::to_string(tally.counts.converted), std::to_string(tally.counts.without_block),
                                 std::to_string(tally.problems), std::to_string(tally.warnings)}));
}

}  // namespace

int check_migration(const std::string& source_dir, const std::string& destination_dir, const StepSettings& settings,
                    unsigned jobs, const RunContext& run) {
  CheckTally tally;
  tally.insert_file_unopened = format_message(MessageId::INSERT_FILE_OPEN_FAILED, settings.insert_file);
  const std::optional<platform::Room> room = platform::room_in(destination_dir);
  if (room) tally.fragment_size = room->fragment_size;
  check_insert_file(settings.insert_file, tally, run);
  Check check(settings, tally, run.log);
  if (const int status = run_mode(source_dir, destination_dir, check, jobs, run); status != OK) return status;
  if (room) check_room(run.log, *room, tally);
  print_summary(run.log, tally);
  return tally.problems == 0 ? OK : FAILED;
}

}  // namespace pagemigrate
