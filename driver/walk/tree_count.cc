#include "driver/walk/tree_count.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/path.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

using platform::FolderId;

struct FolderFound {
  std::string name;
  bool is_link = false;
};

// A folder being counted, and the folders found in it still to count.
struct Level {
  std::string path;
  std::optional<FolderId> id;
  std::vector<FolderFound> folders;
  std::size_t next = 0;
};

bool leads_into(const std::string& path, bool is_link, const std::optional<FolderId>& destination) {
  return is_link && destination && platform::placement(path, *destination) == platform::Placement::INSIDE;
}

bool entered_already(const std::vector<Level>& levels, const std::optional<FolderId>& id) {
  return std::any_of(levels.begin(), levels.end(), [&](const Level& level) { return level.id == id; });
}

}  // namespace

TreeCount::TreeCount(std::string source_dir, std::string destination_dir, Counted counted)
    : source_dir_(std::move(source_dir)), destination_dir_(std::move(destination_dir)), counted_(std::move(counted)) {}

TreeCount::~TreeCount() {
  stop();
  if (thread_.joinable()) thread_.join();
}

bool TreeCount::start() {
  counting_ = true;
  try {
    thread_ = std::thread(&TreeCount::count, this);
  } catch (const std::system_error&) {
    counting_ = false;
  }
  return counting_;
}

bool TreeCount::stop() {
  stopping_ = true;
  const std::lock_guard wait_for_handles_let_go(holding_);
  return counting_.exchange(false);
}

// Walks down with a stack of its own, so that no depth of tree runs it out
// of stack; what it keeps is the folders still to count on the way down.
void TreeCount::count() {
  const std::optional<FolderId> destination = platform::folder_id(destination_dir_);
  const auto stop_asked = [this] { return stopping_.load() || platform::interruption_requested(); };
  TreeTotal total;
  // The entries of a folder, counted while its listing is the one handle
  // held; false when the count is to end without a total.
  const auto count_in = [&](Level& level) {
    const std::lock_guard holding(holding_);
    if (stop_asked()) return false;
    platform::FolderListing listing(listing_pattern(level.path));
    // A listing that fails for another reason fails the walk's too, which
    // enters nothing there.
    if (!listing.started()) return listing.fault() != platform::Fault::NO_HANDLES;
    for (platform::ListingEntry entry;;) {
      if (stop_asked()) return false;
      switch (listing.next(entry)) {
        case platform::ListingStep::END:
          return true;
        case platform::ListingStep::BROKEN:
          return listing.fault() != platform::Fault::NO_HANDLES;
        case platform::ListingStep::ENTRY:
          break;
      }
      if (is_dot_entry(entry.name)) continue;
      ++total.entries;
      if (!platform::name_is_addressable(entry.name)) continue;
      if (entry.is_folder) {
        level.folders.push_back({std::move(entry.name), entry.is_link});
        continue;
      }
      const std::string path = child_path(level.path, entry.name);
      if (!leads_into(path, entry.is_link, destination)) total.bytes += platform::file_size(path).value_or(0);
    }
  };
  // Whether the folder is entered, as the walk decides it.
  const auto enters = [&](const std::vector<Level>& levels, const std::string& path, const FolderFound& found,
                          std::optional<FolderId>& id) {
    const std::lock_guard holding(holding_);
    if (leads_into(path, found.is_link, destination)) return false;
    id = platform::folder_id(path);
    return !(id && ((destination && *id == *destination) || entered_already(levels, id)));
  };

  std::vector<Level> levels;
  levels.push_back({source_dir_, platform::folder_id(source_dir_), {}, 0});
  bool counted_all = count_in(levels.back());
  while (counted_all && !levels.empty()) {
    if (stop_asked()) {
      counted_all = false;
      break;
    }
    Level& level = levels.back();
    if (level.next == level.folders.size()) {
      levels.pop_back();
      continue;
    }
    const FolderFound found = std::move(level.folders[level.next++]);
    std::string path = child_path(level.path, found.name);
    std::optional<FolderId> id;
    if (!enters(levels, path, found, id)) continue;
    levels.push_back({std::move(path), id, {}, 0});
    counted_all = count_in(levels.back());
  }
  if (counted_all && counting_.exchange(false)) counted_(total);
  counting_ = false;
}

}  // namespace pagemigrate
