#include "driver/check.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "common/console.h"
#include "convert/convert_page.h"
#include "convert/text_reader.h"
#include "driver/executor.h"
#include "driver/walk.h"
#include "platform/platform.h"

namespace pagemigrate {

// What the steps printed so far add up to. Only the thread that prints
// touches it, one step at a time and in walk order.
struct CheckTally {
  std::string insert_file_unopened;
  bool insert_file_unopened_printed = false;
  std::uint64_t fragment_size = 1;
  std::uint64_t folders = 0;
  std::uint64_t copies = 0;
  std::uint64_t converted = 0;
  std::uint64_t without_block = 0;
  std::uint64_t problems = 0;
  std::uint64_t warnings = 0;
  // What the migration would make: its files and folders, and its files'
  // bytes in whole fragments.
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

namespace {

constexpr std::size_t COPY_READ_SIZE = 64 * 1024;

void add_warning(Step& step, MessageId id, const std::string& path) {
  step.report.add(id, path);
  ++step.found.warnings;
}

// A copy fails on what it reads: a file that is not a regular one, a
// dangling link, one that cannot be opened or read.
void check_copy(Step& step) {
  platform::InputFile file;
  if (const platform::Result opened = file.open(step.source_path); !opened) {
    step.report.add(MessageId::FILE_COPY_FAILED, step.source_path, opened.fault());
    return;
  }
  std::array<char, COPY_READ_SIZE> buffer;
  for (;;) {
    if (platform::work_stop_requested()) {
      step.status = INTERRUPTED;
      return;
    }
    const std::ptrdiff_t got = file.read(buffer.data(), buffer.size());
    if (got == 0) return;
    if (got < 0) {
      // A read broken off by the signal that asks for the stop is no fault
      // of the file.
      if (platform::work_stop_requested()) {
        step.status = INTERRUPTED;
      } else {
        step.report.add(MessageId::FILE_COPY_FAILED, step.source_path, platform::Fault::OTHER);
      }
      return;
    }
    step.found.bytes += static_cast<std::uint64_t>(got);
  }
}

void check_page_step(Step& step, const StepSettings& settings) {
  const PageJob job{step.source_path, step.destination_path, settings.insert_file, settings.skip_record_count};
  const PageCheck check = check_page(job, step.report);
  if (check.status == INTERRUPTED) {
    step.status = INTERRUPTED;
    return;
  }
  step.found.page_has_block = check.has_block;
  step.found.insert_file_unopened = check.insert_file_unopened;
  step.found.bytes = check.bytes;
  if (check.lone_carriage_return) add_warning(step, MessageId::LONE_CARRIAGE_RETURN, step.source_path);
  if (check.second_block) add_warning(step, MessageId::SECOND_BLOCK, step.source_path);
}

std::uint64_t in_fragments(std::uint64_t bytes, std::uint64_t fragment_size) {
  const std::uint64_t remainder = bytes % fragment_size;
  return remainder == 0 ? bytes : bytes + (fragment_size - remainder);
}

// What a step without a problem would have made.
void count_made(const Step& step, CheckTally& tally) {
  switch (step.kind) {
    case StepKind::MAKE_FOLDER:
      ++tally.folders;
      break;
    case StepKind::COPY_FILE:
      ++tally.copies;
      break;
    case StepKind::CONVERT_PAGE:
      ++(step.found.page_has_block ? tally.converted : tally.without_block);
      break;
    case StepKind::FOLDER_DONE:
    case StepKind::WALK_FAILURE:
      return;
  }
  ++tally.entries;
  tally.bytes += in_fragments(step.found.bytes, tally.fragment_size);
}

// Nothing is announced as being done, and a failure the walk meets is
// reported and gone past, not stopped at.
class CheckingExecutor final : public Executor {
 public:
  CheckingExecutor(std::unique_ptr<Executor> executor, CheckTally& tally)
      : executor_(std::move(executor)), tally_(tally) {}

  int submit(Step step) override { return executor_->submit(checked(std::move(step))); }
  int make_folder(Step step) override { return executor_->make_folder(checked(std::move(step))); }
  int folder_done(Step step, int walk_status) override {
    return executor_->folder_done(checked(std::move(step)), walk_status);
  }
  int settle() override { return executor_->settle(); }
  int finish(int walk_status) override { return executor_->finish(walk_status); }

 private:
  Step checked(Step step) {
    step.check = &tally_;
    step.progress_line.clear();
    if (step.kind == StepKind::WALK_FAILURE) step.status = OK;
    return step;
  }

  std::unique_ptr<Executor> executor_;
  CheckTally& tally_;
};

void print_warning(CheckTally& tally, MessageId id, const std::string& path) {
  print_message(id, path);
  ++tally.warnings;
}

// Read through the line rules once, before the walk, for what they do to it
// quietly. One that cannot be opened or read is reported by the pages that
// need it.
void check_insert_file(const std::string& insert_file, CheckTally& tally) {
  Report unused;
  TextReader insert(insert_file, MessageId::INSERT_FILE_READ_FAILED, &unused);
  bool lone_carriage_return = false;
  insert.notice_lone_carriage_returns(&lone_carriage_return);
  if (!insert.open()) return;
  Chunk chunk;
  char last = '\n';
  ChunkRead read;
  while ((read = read_text_block(insert, chunk)) == ChunkRead::CHUNK) last = chunk.text().back();
  if (read != ChunkRead::END) return;
  if (last != '\n') print_warning(tally, MessageId::INSERT_FILE_LAST_LINE_UNENDED, insert_file);
  if (lone_carriage_return) print_warning(tally, MessageId::LONE_CARRIAGE_RETURN, insert_file);
}

void print_problem(CheckTally& tally, MessageId id, std::uint64_t needed, std::uint64_t available) {
  print_text(format_message(id, {std::to_string(needed), std::to_string(available)}));
  ++tally.problems;
}

void check_room(const platform::Room& room, CheckTally& tally) {
  if (tally.bytes > room.free_bytes) print_problem(tally, MessageId::ROOM_TOO_SMALL, tally.bytes, room.free_bytes);
  if (room.free_entries && tally.entries > *room.free_entries) {
    print_problem(tally, MessageId::ENTRIES_TOO_FEW, tally.entries, *room.free_entries);
  }
}

void print_summary(const CheckTally& tally) {
  print_text(format_message(
      MessageId::CHECK_SUMMARY,
      {std::to_string(tally.folders), std::to_string(tally.copies), std::to_string(tally.converted),
       std::to_string(tally.without_block), std::to_string(tally.problems), std::to_string(tally.warnings)}));
}

}  // namespace

void check_step(Step& step, const StepSettings& settings) {
  switch (step.kind) {
    case StepKind::COPY_FILE:
      return check_copy(step);
    case StepKind::CONVERT_PAGE:
      return check_page_step(step, settings);
    case StepKind::MAKE_FOLDER:
    case StepKind::FOLDER_DONE:
    case StepKind::WALK_FAILURE:
      return;
  }
}

bool print_checked(const Step& step) {
  CheckTally& tally = *step.check;
  bool printed = true;
  if (step.found.insert_file_unopened && !tally.insert_file_unopened_printed) {
    tally.insert_file_unopened_printed = true;
    ++tally.problems;
    printed = print_text(tally.insert_file_unopened);
  }
  for (const std::string& line : step.report.lines) printed = print_text(line) && printed;
  const std::size_t problems = step.report.lines.size() - step.found.warnings;
  tally.problems += problems;
  tally.warnings += step.found.warnings;
  if (problems == 0 && !step.found.insert_file_unopened) count_made(step, tally);
  return printed;
}

int check_migration(const std::string& source_dir, const std::string& destination_dir, const StepSettings& settings,
                    unsigned jobs) {
  CheckTally tally;
  tally.insert_file_unopened = format_message(MessageId::INSERT_FILE_OPEN_FAILED, settings.insert_file);
  const std::optional<platform::Room> room = platform::room_in(destination_dir);
  if (room) tally.fragment_size = room->fragment_size;
  check_insert_file(settings.insert_file, tally);
  CheckingExecutor executor(executor_for(settings, jobs), tally);
  if (const int status = walk_folder(source_dir, destination_dir, executor); status != OK) return status;
  if (room) check_room(*room, tally);
  print_summary(tally);
  return tally.problems == 0 ? OK : FAILED;
}

}  // namespace pagemigrate
