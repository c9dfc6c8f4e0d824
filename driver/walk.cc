#include "driver/walk.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/console.h"
#include "common/path.h"
#include "common/status.h"
#include "convert/convert_page.h"
#include "driver/folder_entries.h"
#include "driver/page_name.h"
#include "driver/progress_line.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

using platform::FolderId;
using platform::ListingEntry;

struct Walk {
  const std::string& destination_folder;
  const std::string& insert_file;
  std::int32_t skip_record_count;
  std::optional<FolderId> destination;
  // The folders being walked, outermost first: a folder met again is a cycle.
  std::vector<FolderId> open_folders;
};

bool contains(const std::vector<FolderId>& folders, const FolderId& id) {
  return std::find(folders.begin(), folders.end(), id) != folders.end();
}

int walk_tree(Walk& walk, const std::string& source_dir, const std::string& destination_dir);

int refuse_destination_in_source(const Walk& walk) {
  print_message(MessageId::DESTINATION_INSIDE_SOURCE, walk.destination_folder);
  return FAILED;
}

// What a link leads to may be anywhere, the destination included: walking
// into the tree being written would never end, and a file read there may be
// one the run is writing. A target that cannot be told is read, and fails,
// at once.
bool leads_into_destination(const Walk& walk, const ListingEntry& entry, const std::string& source_path) {
  return entry.is_link && walk.destination &&
         platform::placement(source_path, *walk.destination) == platform::Placement::INSIDE;
}

int check_folder_may_be_entered(const Walk& walk, const std::string& source_path, const std::optional<FolderId>& id) {
  if (!id) return OK;
  if (walk.destination && *id == *walk.destination) return refuse_destination_in_source(walk);
  if (contains(walk.open_folders, *id)) {
    print_message(MessageId::FOLDER_CYCLE, source_path);
    return FAILED;
  }
  return OK;
}

// However the folder's walk ended, the folder made for it leaves its private
// state, so an early end leaves none behind. Only a walk that went well has
// a failure here to report: otherwise its own stays the one reported.
int give_folder_source_bits(int walk_status, const std::string& source_path, const std::string& destination_path) {
  const bool given = platform::copy_permission_bits(source_path, destination_path);
  if (walk_status != OK) return walk_status;
  if (!given) {
    print_message(MessageId::FOLDER_CREATION_FAILED, destination_path);
    return FAILED;
  }
  return OK;
}

int enter_folder(Walk& walk, const std::string& source_path, const std::string& destination_path) {
  const std::optional<FolderId> id = platform::folder_id(source_path);
  if (check_folder_may_be_entered(walk, source_path, id) != OK) return FAILED;
  print_text(folder_progress_line(destination_path));
  if (!platform::create_private_folder(destination_path)) {
    print_message(MessageId::FOLDER_CREATION_FAILED, destination_path);
    return FAILED;
  }
  if (id) walk.open_folders.push_back(*id);
  const int status = walk_tree(walk, source_path, destination_path);
  if (id) walk.open_folders.pop_back();
  return give_folder_source_bits(status, source_path, destination_path);
}

int copy_other_file(const std::string& source_path, const std::string& destination_dir,
                    const std::string& destination_path) {
  const std::string line = copy_progress_line(source_path, destination_dir);
  if (line.size() > COMMAND_LINE_LIMIT) {
    print_message(MessageId::FILE_PATH_TOO_LONG, source_path);
    return FAILED;
  }
  print_text(line);
  if (!platform::copy_file(source_path, destination_path)) {
    // A copy cut short left nothing behind, and did not fail on the file.
    if (platform::interruption_requested()) return INTERRUPTED;
    print_message(MessageId::FILE_COPY_FAILED, source_path);
    return FAILED;
  }
  return OK;
}

int handle_entry(Walk& walk, const ListingEntry& entry, const std::string& source_dir,
                 const std::string& destination_dir) {
  const std::string source_path = child_path(source_dir, entry.name);
  if (!platform::name_is_addressable(entry.name)) {
    print_message(MessageId::NAME_HAS_BACKSLASH, source_path);
    return FAILED;
  }
  if (leads_into_destination(walk, entry, source_path)) return refuse_destination_in_source(walk);
  const std::string destination_path = child_path(destination_dir, entry.name);
  if (entry.is_folder) return enter_folder(walk, source_path, destination_path);
  if (is_page_name(entry.name)) {
    return convert_page(source_path, destination_path, walk.insert_file, walk.skip_record_count);
  }
  return copy_other_file(source_path, destination_dir, destination_path);
}

int walk_tree(Walk& walk, const std::string& source_dir, const std::string& destination_dir) {
  FolderEntries entries(source_dir);
  if (entries.start() != OK) return FAILED;
  ListingEntry entry;
  for (;;) {
    switch (entries.next(entry)) {
      case NextEntry::END:
        return OK;
      case NextEntry::BROKEN:
        return FAILED;
      case NextEntry::ENTRY:
        // No step is begun once a stop was asked for.
        if (platform::interruption_requested()) return INTERRUPTED;
        if (const int status = handle_entry(walk, entry, source_dir, destination_dir); status != OK) return status;
        break;
    }
  }
}

}  // namespace

int walk_folder(const std::string& source_dir, const std::string& destination_dir,
                const std::string& insert_file, std::int32_t skip_record_count) {
  Walk walk{destination_dir, insert_file, skip_record_count, platform::folder_id(destination_dir), {}};
  if (const auto source = platform::folder_id(source_dir)) walk.open_folders.push_back(*source);
  return walk_tree(walk, source_dir, destination_dir);
}

}  // namespace pagemigrate
