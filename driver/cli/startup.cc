#include "driver/cli/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/path.h"
#include "common/status.h"
#include "driver/cli/job_count.h"
#include "driver/cli/options.h"
#include "driver/cli/skip_record_count.h"
#include "driver/modes/check.h"
#include "driver/modes/migration.h"
#include "driver/modes/update.h"
#include "driver/modes/verify.h"
#include "driver/run/run_mode.h"
#include "driver/status/status_line.h"
#include "driver/walk/folder_entries.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

constexpr int EXIT_SUCCESS_STATUS = 0;
constexpr int EXIT_FAILURE_STATUS = -1;

bool has_blank(const std::string& folder) { return folder.find(' ') != std::string::npos; }

// "." and ".." aside, any entry at all, hidden or not, makes it not empty;
// an update takes any folder that can be listed.
int check_destination(Log& log, const std::string& destination, bool may_hold_entries) {
  Report failure;
  FolderEntries entries(destination, &failure);
  if (entries.start() != OK) {
    print_report(log, failure);
    return FAILED;
  }
  if (may_hold_entries) return OK;
  platform::ListingEntry entry;
  switch (entries.next(entry)) {
    case NextEntry::END:
      return OK;
    case NextEntry::BROKEN:
      print_report(log, failure);
      return FAILED;
    case NextEntry::ENTRY:
      break;
  }
  log.print_message(MessageId::DESTINATION_NOT_EMPTY, entries.pattern());
  return FAILED;
}

// An unset variable in a script gives an empty argument; "" as a folder would
// be the root of the file system.
int check_arguments_given(Log& log, const std::string& source, const std::string& destination,
                          const std::string& insert_file) {
  const std::pair<const std::string&, MessageId> arguments[] = {{source, MessageId::SOURCE_NOT_GIVEN},
                                                                {destination, MessageId::DESTINATION_NOT_GIVEN},
                                                                {insert_file, MessageId::INSERT_FILE_NOT_GIVEN}};
  for (const auto& [argument, message] : arguments) {
    if (argument.empty()) {
      log.print_message(message);
      return FAILED;
    }
  }
  return OK;
}

// The folder that the listing of folder lists. One that lists but cannot be
// identified would let the checks below pass unseen, so it counts as one
// that cannot be reached.
std::optional<platform::FolderId> identified_folder(Log& log, const std::string& folder) {
  std::optional<platform::FolderId> id = platform::folder_id(folder);
  if (!id) log.print_message(MessageId::FOLDER_ACCESS_FAILED, listing_pattern(folder));
  return id;
}

// Migrating a folder into itself would walk what it writes.
int check_destination_outside_source(Log& log, const platform::FolderId& source, const std::string& destination) {
  const auto ancestry = platform::folder_ancestry(destination);
  if (std::find(ancestry.begin(), ancestry.end(), source) == ancestry.end()) return OK;
  log.print_message(MessageId::DESTINATION_INSIDE_SOURCE, destination);
  return FAILED;
}

// An update removes what the migration does not make, and the source may be
// that.
int check_source_outside_destination(Log& log, const std::string& source, const platform::FolderId& destination) {
  const auto ancestry = platform::folder_ancestry(source);
  if (std::find(ancestry.begin(), ancestry.end(), destination) == ancestry.end()) return OK;
  log.print_message(MessageId::SOURCE_INSIDE_DESTINATION, source);
  return FAILED;
}

// The insert file is read again for every page: one that the run writes would
// be read part-written, or read while it grows. Where that cannot be told, it
// is refused all the same.
int check_insert_outside_destination(Log& log, const std::string& insert_file, const platform::FolderId& destination) {
  if (platform::placement(insert_file, destination) == platform::Placement::OUTSIDE) return OK;
  log.print_message(MessageId::INSERT_FILE_INSIDE_DESTINATION, insert_file);
  return FAILED;
}

std::string seconds_since(std::chrono::steady_clock::time_point started) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", elapsed.count());
  return seconds;
}

void print_summary(Log& log, const MadeTally& tally, std::chrono::steady_clock::time_point started) {
  log.print_text(format_message(MessageId::RUN_SUMMARY,
                                {std::to_string(tally.counts.folders), std::to_string(tally.counts.copies),
                                 std::to_string(tally.counts.converted), std::to_string(tally.counts.without_block),
                                 std::to_string(tally.bytes), seconds_since(started)}));
}

int update(const CommandLine& line, const std::string& source, const std::string& destination,
           const StepSettings& settings, unsigned jobs, const RunContext& run,
           std::chrono::steady_clock::time_point started) {
  Log& log = run.log;
  UpdateTally tally;
  const int status = update_destination(source, destination, settings, line.delete_extras, jobs, run, &tally);
  if (!line.summary || status == INTERRUPTED) return status;
  log.print_text(format_message(MessageId::UPDATE_SUMMARY,
                                {std::to_string(tally.made), std::to_string(tally.replaced),
                                 std::to_string(tally.unchanged), std::to_string(tally.removed),
                                 std::to_string(tally.extras), std::to_string(tally.bytes), seconds_since(started)}));
  return status;
}

int check_then_run(const CommandLine& line, std::chrono::steady_clock::time_point started, const RunContext& run) {
  Log& log = run.log;
  const std::vector<std::string>& args = line.arguments;
  if (args.size() < 3) {
    log.print_message(MessageId::ARGUMENT_COUNT_WRONG);
    return FAILED;
  }
  const std::string source = without_trailing_separators(args[0]);
  const std::string destination = without_trailing_separators(args[1]);
  const std::string& insert_file = args[2];
  if (check_arguments_given(log, source, destination, insert_file) != OK) return FAILED;
  if (has_blank(source)) {
    log.print_message(MessageId::SOURCE_NAME_HAS_BLANK);
    return FAILED;
  }
  if (has_blank(destination)) {
    log.print_message(MessageId::DESTINATION_NAME_HAS_BLANK);
    return FAILED;
  }
  // A verify compares with what is there.
  if (!line.verify && check_destination(log, destination, line.update) != OK) return FAILED;
  std::optional<std::int32_t> skip_record_count = 0;
  if (args.size() > 3) skip_record_count = parse_skip_record_count(args[3]);
  if (!skip_record_count) {
    log.print_message(MessageId::SKIP_RECORD_COUNT_WRONG);
    return FAILED;
  }
  const auto source_id = identified_folder(log, source);
  if (!source_id || check_destination_outside_source(log, *source_id, destination) != OK) return FAILED;
  const auto destination_id = identified_folder(log, destination);
  if (!destination_id || check_insert_outside_destination(log, insert_file, *destination_id) != OK) return FAILED;
  if (line.update && check_source_outside_destination(log, source, *destination_id) != OK) return FAILED;
  const StepSettings settings{insert_file, *skip_record_count,
                              line.sync ? platform::Durability::SYNCED : platform::Durability::ORDINARY};
  choose_progress(line.progress);
  StatusLine status_line;
  const RunContext observed{run.stop, run.log, status_line};
  const unsigned jobs = line.jobs != 0 ? line.jobs : default_job_count();
  if (line.check) return check_migration(source, destination, settings, jobs, observed);
  if (line.verify) return verify_migration(source, destination, settings, jobs, observed);
  if (line.update) return update(line, source, destination, settings, jobs, observed, started);
  if (!line.summary) {
    Migration migration(settings, log);
    return run_mode(source, destination, migration, jobs, observed);
  }
  MadeTally tally;
  Migration migration(settings, log, &tally);
  const int status = run_mode(source, destination, migration, jobs, observed);
  if (status != INTERRUPTED) print_summary(log, tally, started);
  return status;
}

int answer(const CommandLine& line, std::chrono::steady_clock::time_point started, const RunContext& run) {
  Log& log = run.log;
  switch (line.request) {
    case Request::HELP:
      log.print_message(MessageId::USAGE_LINE);
      log.print_message(MessageId::HELP_TEXT);
      log.print_message(platform::interruption_ends_by_signal() ? MessageId::HELP_EXIT_STATUS
                                                                : MessageId::HELP_EXIT_STATUS_WINDOWS);
      log.print_message(platform::paths_have_drives() ? MessageId::HELP_EXAMPLE_WINDOWS : MessageId::HELP_EXAMPLE);
      return OK;
    case Request::VERSION:
      log.print_message(MessageId::VERSION_LINE, PAGEMIGRATE_VERSION);
      return OK;
    case Request::MIGRATE:
      break;
  }
  return check_then_run(line, started, run);
}

}  // namespace

int run_command_line(int argc, const char* const* argv) {
  const auto started = std::chrono::steady_clock::now();
  // First, so that a stop asked for once the tool has begun is always
  // reported, even while the locale is read.
  platform::catch_interruptions();
  // The log is written here, but while a parallel run's committer writes it.
  platform::set_log_writer(true);
  // A file that took a closed stream's number would receive the log.
  if (!platform::guard_standard_streams()) return EXIT_FAILURE_STATUS;
  print_texts_in_utf8(platform::console_wants_utf8());
  const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  std::vector<const char*> words;
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  words.push_back(nullptr);
  // The one stop and the one log of the process's run.
  const platform::StopToken stop;
  const RunContext run{stop, standard_output_log(), no_observer()};
  const std::optional<CommandLine> line = read_command_line(static_cast<int>(arguments.size()), words.data(), run.log);
  const int status = line ? answer(*line, started, run) : FAILED;
  // Whatever the walk answered, a stop asked for during the run ends it as
  // the stop would have: the file being written is gone by now. A log that
  // cannot take the message at once does not hold the stop up.
  if (stop.stop_requested()) {
    run.log.print_message_at_once(MessageId::RUN_INTERRUPTED);
    platform::end_interrupted_run();
  }
  // A log that lost lines cannot vouch for the run.
  return status == OK && !console_failed() ? EXIT_SUCCESS_STATUS : EXIT_FAILURE_STATUS;
}

}  // namespace pagemigrate
