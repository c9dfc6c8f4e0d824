#include "driver/walk.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/path.h"
#include "common/status.h"
#include "driver/executor.h"
#include "driver/folder_entries.h"
#include "driver/page_name.h"
#include "driver/progress_line.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

using platform::FolderId;
using platform::ListingEntry;

// The walk decides every step and meets its own failures (listings, cycles,
// names, the copy line) in their place; the executor does the work and keeps
// the log in walk order.
struct Walk {
  Executor& executor;
  const std::string& destination_folder;
  std::optional<FolderId> destination;
  // The folders being walked, outermost first: a folder met again is a cycle.
  std::vector<FolderId> open_folders;
};

bool contains(const std::vector<FolderId>& folders, const FolderId& id) {
  return std::find(folders.begin(), folders.end(), id) != folders.end();
}

int fail(Walk& walk, MessageId id, std::string_view path) {
  Report report;
  report.add(id, path, platform::Fault::OTHER);
  return walk.executor.submit(walk_failure(std::move(report)));
}

int walk_tree(Walk& walk, const std::string& source_dir, const std::string& destination_dir);

int refuse_destination_in_source(Walk& walk) {
  return fail(walk, MessageId::DESTINATION_INSIDE_SOURCE, walk.destination_folder);
}

// What a link leads to may be anywhere, the destination included: walking
// into the tree being written would never end, and a file read there may be
// one the run is writing. A target that cannot be told is read, and fails,
// at once.
bool leads_into_destination(const Walk& walk, const ListingEntry& entry, const std::string& source_path) {
  return entry.is_link && walk.destination &&
         platform::placement(source_path, *walk.destination) == platform::Placement::INSIDE;
}

// Nothing when the folder may be entered; else what its refusal answers,
// which is OK where the executor goes on past it, but never into it.
std::optional<int> refusal_to_enter(Walk& walk, const std::string& source_path, const std::optional<FolderId>& id) {
  if (!id) return std::nullopt;
  if (walk.destination && *id == *walk.destination) return refuse_destination_in_source(walk);
  if (contains(walk.open_folders, *id)) return fail(walk, MessageId::FOLDER_CYCLE, source_path);
  return std::nullopt;
}

// The functions marked noinline build steps; kept out of the recursion,
// their steps take no room in every level's frame, so that a tree thousands
// of levels deep does not run out of stack, under the sanitizers least of all.

[[gnu::noinline]] int make_folder(Walk& walk, const std::string& source_path, const std::string& destination_path) {
  return walk.executor.make_folder(folder_step(source_path, destination_path));
}

[[gnu::noinline]] int folder_done(Walk& walk, const std::string& source_path, const std::string& destination_path,
                                  int walk_status) {
  return walk.executor.folder_done(folder_done_step(source_path, destination_path), walk_status);
}

int enter_folder(Walk& walk, const std::string& source_path, const std::string& destination_path) {
  const std::optional<FolderId> id = platform::folder_id(source_path);
  if (const std::optional<int> refused = refusal_to_enter(walk, source_path, id)) return *refused;
  if (make_folder(walk, source_path, destination_path) != OK) return FAILED;
  if (id) walk.open_folders.push_back(*id);
  const int status = walk_tree(walk, source_path, destination_path);
  if (id) walk.open_folders.pop_back();
  return folder_done(walk, source_path, destination_path, status);
}

[[gnu::noinline]] int handle_file(Walk& walk, const ListingEntry& entry, std::string source_path,
                                  const std::string& destination_dir) {
  std::string destination_path = child_path(destination_dir, entry.name);
  if (is_page_name(entry.name)) {
    return walk.executor.submit(page_step(std::move(source_path), std::move(destination_path)));
  }
  std::string line = copy_progress_line(source_path, destination_dir);
  if (line.size() > COMMAND_LINE_LIMIT) return fail(walk, MessageId::FILE_PATH_TOO_LONG, source_path);
  return walk.executor.submit(copy_step(std::move(source_path), std::move(destination_path), std::move(line)));
}

int handle_entry(Walk& walk, const ListingEntry& entry, const std::string& source_dir,
                 const std::string& destination_dir) {
  std::string source_path = child_path(source_dir, entry.name);
  if (!platform::name_is_addressable(entry.name)) return fail(walk, MessageId::NAME_HAS_BACKSLASH, source_path);
  if (leads_into_destination(walk, entry, source_path)) return refuse_destination_in_source(walk);
  if (entry.is_folder) return enter_folder(walk, source_path, child_path(destination_dir, entry.name));
  return handle_file(walk, entry, std::move(source_path), destination_dir);
}

int walk_entries(Walk& walk, FolderEntries& entries, Report& listing_failure, const std::string& source_dir,
                 const std::string& destination_dir) {
  ListingEntry entry;
  for (;;) {
    // Where a link leads may be something the run itself writes, so it is
    // looked at only once every step before it is done, as in a run of one
    // step at a time.
    if (entries.link_comes_next() && walk.executor.settle() != OK) return FAILED;
    switch (entries.next(entry)) {
      case NextEntry::END:
        return OK;
      case NextEntry::BROKEN:
        return walk.executor.submit(walk_failure(std::move(listing_failure)));
      case NextEntry::ENTRY:
        // No step is begun once a stop was asked for.
        if (platform::interruption_requested()) return INTERRUPTED;
        if (const int status = handle_entry(walk, entry, source_dir, destination_dir); status != OK) return status;
        break;
    }
  }
}

// A listing refused for want of handles may have been refused because of
// the work in hand, so it is tried once more when that is done.
int walk_tree(Walk& walk, const std::string& source_dir, const std::string& destination_dir) {
  Report listing_failure;
  for (bool first_try = true;; first_try = false) {
    FolderEntries entries(source_dir, &listing_failure);
    if (entries.start() == OK) return walk_entries(walk, entries, listing_failure, source_dir, destination_dir);
    if (!first_try || listing_failure.fault != platform::Fault::NO_HANDLES) break;
    if (walk.executor.settle() != OK) return FAILED;
    listing_failure = {};
  }
  return walk.executor.submit(walk_failure(std::move(listing_failure)));
}

}  // namespace

std::unique_ptr<Executor> executor_for(const StepSettings& settings, unsigned jobs) {
  return jobs > 1 ? parallel_executor(settings, jobs) : sequential_executor(settings);
}

int walk_folder(const std::string& source_dir, const std::string& destination_dir, Executor& executor) {
  Walk walk{executor, destination_dir, platform::folder_id(destination_dir), {}};
  if (const auto source = platform::folder_id(source_dir)) walk.open_folders.push_back(*source);
  const int status = walk_tree(walk, source_dir, destination_dir);
  return executor.finish(status);
}

int walk_folder(const std::string& source_dir, const std::string& destination_dir, const StepSettings& settings,
                unsigned jobs) {
  const std::unique_ptr<Executor> executor = executor_for(settings, jobs);
  return walk_folder(source_dir, destination_dir, *executor);
}

}  // namespace pagemigrate
