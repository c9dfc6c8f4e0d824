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
#include "driver/step.h"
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

// Every failure the walk meets goes to the executor in its place; whether
// the run goes on past it is the executor's answer, the same rule as for a
// step's own failure.
Next fail(Walk& walk, MessageId id, std::string_view path) {
  Report report;
  report.add(id, path, platform::Fault::OTHER);
  return walk.executor.submit(walk_failure(std::move(report)));
}

Next walk_tree(Walk& walk, const std::string& source_dir, const std::string& destination_dir,
               std::vector<std::string>& names);

Next refuse_destination_in_source(Walk& walk) {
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

// Nothing when the folder may be entered; else the executor's answer to its
// refusal, which may be to go on past it, but never into it.
std::optional<Next> refusal_to_enter(Walk& walk, const std::string& source_path, const std::optional<FolderId>& id) {
  if (!id) return std::nullopt;
  if (walk.destination && *id == *walk.destination) return refuse_destination_in_source(walk);
  if (contains(walk.open_folders, *id)) return fail(walk, MessageId::FOLDER_CYCLE, source_path);
  return std::nullopt;
}

// The functions marked noinline build steps; kept out of the recursion,
// their steps take no room in every level's frame, so that a tree thousands
// of levels deep does not run out of stack, under the sanitizers least of all.

[[gnu::noinline]] Next open_folder(Walk& walk, const std::string& source_path, const std::string& destination_path,
                                   bool top) {
  return walk.executor.open_folder(top ? top_folder_step(source_path, destination_path)
                                       : folder_step(source_path, destination_path));
}

[[gnu::noinline]] Next close_folder(Walk& walk, const std::string& source_path, const std::string& destination_path,
                                    bool top, std::vector<std::string>& names) {
  return walk.executor.close_folder(folder_done_step(source_path, destination_path, top, std::move(names)));
}

// The folder's start, its entries, its end. One whose identity cannot be
// had is walked all the same: no cycle through it can be told.
Next walk_folder_steps(Walk& walk, const std::string& source_path, const std::string& destination_path,
                       const std::optional<FolderId>& id, bool top) {
  if (open_folder(walk, source_path, destination_path, top) == Next::STOP) return Next::STOP;
  if (id) walk.open_folders.push_back(*id);
  std::vector<std::string> names;
  const Next next = walk_tree(walk, source_path, destination_path, names);
  if (id) walk.open_folders.pop_back();
  if (next == Next::STOP) return Next::STOP;
  return close_folder(walk, source_path, destination_path, top, names);
}

Next enter_folder(Walk& walk, const std::string& name, const std::string& source_path,
                  const std::string& destination_dir, std::vector<std::string>& names) {
  const std::optional<FolderId> id = platform::folder_id(source_path);
  if (const std::optional<Next> refused = refusal_to_enter(walk, source_path, id)) return *refused;
  names.push_back(name);
  return walk_folder_steps(walk, source_path, child_path(destination_dir, name), id, false);
}

[[gnu::noinline]] Next handle_file(Walk& walk, const ListingEntry& entry, std::string source_path,
                                   const std::string& destination_dir, std::vector<std::string>& names) {
  std::string destination_path = child_path(destination_dir, entry.name);
  if (is_page_name(entry.name)) {
    names.push_back(entry.name);
    return walk.executor.submit(page_step(std::move(source_path), std::move(destination_path)));
  }
  std::string line = copy_progress_line(source_path, destination_dir);
  if (line.size() > COMMAND_LINE_LIMIT) return fail(walk, MessageId::FILE_PATH_TOO_LONG, source_path);
  names.push_back(entry.name);
  return walk.executor.submit(copy_step(std::move(source_path), std::move(destination_path), std::move(line)));
}

// names: what the walk decided in the folder, each once its step is handed
// over.
Next handle_entry(Walk& walk, const ListingEntry& entry, const std::string& source_dir,
                  const std::string& destination_dir, std::vector<std::string>& names) {
  std::string source_path = child_path(source_dir, entry.name);
  if (!platform::name_is_addressable(entry.name)) return fail(walk, MessageId::NAME_HAS_BACKSLASH, source_path);
  if (leads_into_destination(walk, entry, source_path)) return refuse_destination_in_source(walk);
  if (entry.is_folder) return enter_folder(walk, entry.name, source_path, destination_dir, names);
  return handle_file(walk, entry, std::move(source_path), destination_dir, names);
}

Next walk_entries(Walk& walk, FolderEntries& entries, Report& listing_failure, const std::string& source_dir,
                  const std::string& destination_dir, std::vector<std::string>& names) {
  ListingEntry entry;
  for (;;) {
    // Where a link leads may be something the run itself writes, so it is
    // looked at only once every step before it is done, as in a run of one
    // step at a time.
    if (entries.link_comes_next() && walk.executor.wait_until_printed() == Next::STOP) return Next::STOP;
    switch (entries.next(entry)) {
      case NextEntry::END:
        return Next::GO_ON;
      case NextEntry::BROKEN:
        return walk.executor.submit(walk_failure(std::move(listing_failure)));
      case NextEntry::ENTRY:
        // No step is begun once a stop was asked for.
        if (platform::interruption_requested()) return Next::STOP;
        if (handle_entry(walk, entry, source_dir, destination_dir, names) == Next::STOP) return Next::STOP;
        break;
    }
  }
}

// A listing refused for want of handles may have been refused because of
// the work in hand, so it is tried once more when that is done.
Next walk_tree(Walk& walk, const std::string& source_dir, const std::string& destination_dir,
               std::vector<std::string>& names) {
  Report listing_failure;
  for (bool first_try = true;; first_try = false) {
    walk.executor.walk_uses_system(true);
    FolderEntries entries(source_dir, &listing_failure);
    walk.executor.walk_uses_system(false);
    if (entries.start() == OK) {
      return walk_entries(walk, entries, listing_failure, source_dir, destination_dir, names);
    }
    if (!first_try || listing_failure.fault != platform::Fault::NO_HANDLES) break;
    if (walk.executor.wait_until_printed() == Next::STOP) return Next::STOP;
    listing_failure = {};
  }
  return walk.executor.submit(walk_failure(std::move(listing_failure)));
}

}  // namespace

int walk_folder(const std::string& source_dir, const std::string& destination_dir, Executor& executor) {
  Walk walk{executor, destination_dir, platform::folder_id(destination_dir), {}};
  walk_folder_steps(walk, source_dir, destination_dir, platform::folder_id(source_dir), true);
  return executor.finish();
}

int walk_folder(const std::string& source_dir, const std::string& destination_dir, StepWork& work, unsigned jobs) {
  const std::unique_ptr<Executor> executor = executor_for(work, jobs);
  return walk_folder(source_dir, destination_dir, *executor);
}

}  // namespace pagemigrate
