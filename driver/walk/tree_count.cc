#include "driver/walk/tree_count.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/path.h"
#include "driver/walk/entering.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

using platform::FolderId;

enum Listed { COUNTED, RETRY, ENDED };

constexpr std::chrono::milliseconds RETRY_AFTER{50};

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

}  // namespace

TreeCount::TreeCount(std::string source_dir, std::string destination_dir, const platform::StopToken& run_stop,
                     Counted counted, std::chrono::milliseconds start_after)
    : source_dir_(std::move(source_dir)),
      destination_dir_(std::move(destination_dir)),
      run_stop_(run_stop),
      counted_(std::move(counted)),
      start_after_(start_after) {}

TreeCount::~TreeCount() {
  stop();
  if (thread_.joinable()) thread_.join();
}

bool TreeCount::start() {
  try {
    thread_ = std::thread(&TreeCount::count, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Told first, so that a count that ends meanwhile tells no total.
bool TreeCount::stop() {
  const bool was_counting = counting_.exchange(false);
  {
    const std::lock_guard lock(waiting_);
    stopping_ = true;
  }
  stop_asked_.notify_all();
  const std::lock_guard wait_for_handles_let_go(holding_);
  return was_counting;
}

bool TreeCount::wait_to_start() {
  std::unique_lock lock(waiting_);
  return !stop_asked_.wait_for(lock, start_after_, [this] { return stopping_.load(); });
}

// Goes where the walk goes (entering.h), but not as the walk does: the walk
// enters a folder in its place in the listing, its parent's listing still
// open, while the count reads a listing whole, keeps the folders it found
// and closes it first, so as to hold one handle at most. Its stack of
// those folders is its own, so that no depth of tree runs it out of stack.
void TreeCount::count() {
  if (!wait_to_start()) return;
  {
    // Counting from here on, unless stopped meanwhile.
    const std::lock_guard lock(waiting_);
    if (stopping_) return;
    counting_ = true;
  }
  platform::yield_to_other_threads();
  const std::optional<FolderId> destination = platform::folder_id(destination_dir_);
  const auto stop_asked = [this] { return stopping_.load() || run_stop_.stop_requested(); };
  TreeTotal total;
  // The entries of a folder, counted while its listing is the one handle
  // held.
  const auto count_in = [&](Level& level) {
    const std::lock_guard holding(holding_);
    if (stop_asked()) return ENDED;
    platform::FolderListing listing(listing_pattern(level.path));
    // A listing that fails for another reason fails the walk's too, which
    // enters nothing there.
    if (!listing.started()) return listing.fault() == platform::Fault::NO_HANDLES ? RETRY : COUNTED;
    for (platform::ListingEntry entry;;) {
      if (stop_asked()) return ENDED;
      switch (listing.next(entry)) {
        case platform::ListingStep::END:
          return COUNTED;
        case platform::ListingStep::BROKEN:
          return listing.fault() == platform::Fault::NO_HANDLES ? ENDED : COUNTED;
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
      if (!link_leads_into(path, entry.is_link, destination)) total.bytes += platform::file_size(path).value_or(0);
    }
  };
  // Whether the folder is entered, as the walk decides it.
  std::vector<FolderId> being_walked;
  const auto enters = [&](const std::string& path, const FolderFound& found, std::optional<FolderId>& id) {
    const std::lock_guard holding(holding_);
    if (link_leads_into(path, found.is_link, destination)) return false;
    id = platform::folder_id(path);
    return entering(id, destination, being_walked) == Entering::ENTERED;
  };

  // A listing refused for want of handles is tried again a little later:
  // the run's own work holds them now and then. Once the run wants them
  // all, the count is stopped.
  const auto count_folder = [&](Level& level) {
    for (;;) {
      const Listed listed = count_in(level);
      if (listed != RETRY) return listed == COUNTED;
      std::unique_lock lock(waiting_);
      if (stop_asked_.wait_for(lock, RETRY_AFTER, [this] { return stopping_.load(); })) return false;
    }
  };

  std::vector<Level> levels;
  const auto enter = [&](std::string path, const std::optional<FolderId>& id) {
    if (id) being_walked.push_back(*id);
    levels.push_back({std::move(path), id, {}, 0});
    return count_folder(levels.back());
  };
  bool counted_all = enter(source_dir_, platform::folder_id(source_dir_));
  while (counted_all && !levels.empty()) {
    if (stop_asked()) {
      counted_all = false;
      break;
    }
    Level& level = levels.back();
    if (level.next == level.folders.size()) {
      if (level.id) being_walked.pop_back();
      levels.pop_back();
      continue;
    }
    const FolderFound found = std::move(level.folders[level.next++]);
    std::string path = child_path(level.path, found.name);
    std::optional<FolderId> id;
    if (!enters(path, found, id)) continue;
    counted_all = enter(std::move(path), id);
  }
  if (counting_.exchange(false) && counted_all) counted_(total);
}

}  // namespace pagemigrate
