#include "driver/startup.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "common/console.h"
#include "common/status.h"
#include "driver/folder_entries.h"
#include "driver/skip_record_count.h"
#include "driver/walk.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

constexpr int EXIT_SUCCESS_STATUS = 0;
constexpr int EXIT_FAILURE_STATUS = -1;

bool has_blank(const std::string& folder) { return folder.find(' ') != std::string::npos; }

// "." and ".." aside, any entry at all, hidden or not, makes it not empty.
int check_destination_is_empty(const std::string& destination) {
  FolderEntries entries(destination);
  if (entries.start() != OK) return FAILED;
  platform::ListingEntry entry;
  switch (entries.next(entry)) {
    case NextEntry::END:
      return OK;
    case NextEntry::BROKEN:
      return FAILED;
    case NextEntry::ENTRY:
      break;
  }
  print_message(MessageId::DESTINATION_NOT_EMPTY, entries.pattern());
  return FAILED;
}

// Migrating a folder into itself would walk what it writes. A source that
// cannot be read is left for the walk to report.
int check_destination_outside_source(const std::string& source, const std::string& destination) {
  const std::optional<platform::FolderId> source_id = platform::folder_id(source);
  if (!source_id) return OK;
  const auto ancestry = platform::folder_ancestry(destination);
  if (std::find(ancestry.begin(), ancestry.end(), *source_id) == ancestry.end()) return OK;
  print_message(MessageId::DESTINATION_INSIDE_SOURCE, destination);
  return FAILED;
}

int check_and_walk(int argc, const char* const* argv) {
  if (argc < 4) {
    print_message(MessageId::ARGUMENT_COUNT_WRONG);
    return FAILED;
  }
  const std::string source = argv[1];
  const std::string destination = argv[2];
  const std::string insert_file = argv[3];
  if (has_blank(source)) {
    print_message(MessageId::SOURCE_NAME_HAS_BLANK);
    return FAILED;
  }
  if (has_blank(destination)) {
    print_message(MessageId::DESTINATION_NAME_HAS_BLANK);
    return FAILED;
  }
  if (check_destination_is_empty(destination) != OK) return FAILED;
  std::optional<std::int32_t> skip_record_count = 0;
  if (argc > 4) skip_record_count = parse_skip_record_count(argv[4]);
  if (!skip_record_count) {
    print_message(MessageId::SKIP_RECORD_COUNT_WRONG);
    return FAILED;
  }
  if (check_destination_outside_source(source, destination) != OK) return FAILED;
  return walk_folder(source, destination, insert_file, *skip_record_count);
}

}  // namespace

int run_migration(int argc, const char* const* argv) {
  platform::catch_interruptions();
  const int status = check_and_walk(argc, argv);
  // Whatever the walk answered, a stop asked for during the run ends it as
  // the stop would have: the file being written is gone by now.
  if (platform::interruption_requested()) {
    print_message(MessageId::RUN_INTERRUPTED);
    platform::end_interrupted_run();
  }
  // A log that lost lines cannot vouch for the run.
  return status == OK && !console_failed() ? EXIT_SUCCESS_STATUS : EXIT_FAILURE_STATUS;
}

}  // namespace pagemigrate
