#include "driver/walk/walk.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "common/path.h"
#include "common/status.h"
#include "driver/steps/step.h"
#include "driver/walk/entering.h"
#include "driver/walk/folder_entries.h"
#include "driver/walk/page_name.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

using platform::FolderId;
using platform::LinkTarget;
using platform::ListingEntry;

// Below a link read at another path: the source path as the log names it,
// and where it is read.
struct ReadElsewhere {
  std::string source_path;
  std::string read_at;
};

// The walk decides every step and meets its own failures (listings, cycles,
// names, the copy line) in their place; the executor does the work and keeps
// the log in walk order.
struct Walk {
  Executor& executor;
  RunObserver& observer;
  const platform::StopToken& stop;
  const std::string& destination_folder;
  std::optional<FolderId> destination;
  // The folders being walked, outermost first: a folder met again is a cycle.
  std::vector<FolderId> open_folders;
  // Where the folders' steps make nothing, the walk keeps the folders it
  // decided, by their names below the destination, so that a link through
  // them leads where it would once they are made.
  const WalkRules& rules;
  std::unordered_set<std::string> decided_folders;
  std::string folder_below_destination;
  // Innermost last.
  std::vector<ReadElsewhere> read_elsewhere;
  // The record of each folder being walked, which its file steps share;
  // innermost last.
  std::vector<std::shared_ptr<const StepFolder>> step_folders;
};

// Where a source path of the walk is read.
std::string read_path(const Walk& walk, const std::string& source_path) {
  if (walk.read_elsewhere.empty()) return source_path;
  const ReadElsewhere& below = walk.read_elsewhere.back();
  return below.read_at + source_path.substr(below.source_path.size());
}

Step read_from(Step step, const Walk& walk) {
  if (std::string read = read_path(walk, step.source_path); read != step.source_path) step.read_path = std::move(read);
  return step;
}

bool names_are_addressable(const std::vector<std::string>& names) {
  return std::all_of(names.begin(), names.end(),
                     [](const std::string& name) { return platform::name_is_addressable(name); });
}

std::string joined(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path.append(path.empty() ? "" : "\\").append(name);
  return path;
}

// Only where the run would have made the link's folders by now: the walk
// looks at a link once every step before it is done.
std::optional<LinkTarget> target_once_made(const Walk& walk, const ListingEntry& entry,
                                           const std::string& source_path) {
  if (walk.rules.folders_are_made || !entry.is_link || !walk.destination) return std::nullopt;
  return platform::target_once_made(read_path(walk, source_path),
                                    [&walk](const FolderId& there, const std::vector<std::string>& missing) {
                                      return there == *walk.destination && names_are_addressable(missing) &&
                                             walk.decided_folders.contains(joined(missing));
                                    });
}

// Every failure the walk meets goes to the executor in its place; whether
// the run goes on past it is the executor's answer, the same rule as for a
// step's own failure.
Next fail(Walk& walk, MessageId id, std::string_view path) {
  Report report;
  report.add(id, path, platform::Fault::OTHER);
  return walk.executor.submit(walk_failure(std::move(report)));
}

Next walk_listing(Walk& walk, const std::string& source_dir, const std::string& destination_dir,
                  std::vector<std::string>& names);

Next refuse_destination_in_source(Walk& walk) {
  return fail(walk, MessageId::DESTINATION_INSIDE_SOURCE, walk.destination_folder);
}

[[gnu::noinline]] bool leads_into_destination(const Walk& walk, const ListingEntry& entry,
                                              const std::string& source_path) {
  return entry.is_link && link_leads_into(read_path(walk, source_path), true, walk.destination);
}

// Nothing when the folder may be entered; else the executor's answer to its
// refusal, which may be to go on past it, but never into it.
std::optional<Next> refusal_to_enter(Walk& walk, const std::string& source_path, const std::optional<FolderId>& id) {
  switch (entering(id, walk.destination, walk.open_folders)) {
    case Entering::ENTERED:
      break;
    case Entering::IS_THE_DESTINATION:
      return refuse_destination_in_source(walk);
    case Entering::ON_THE_WAY_DOWN:
      return fail(walk, MessageId::FOLDER_CYCLE, source_path);
  }
  return std::nullopt;
}

// The functions marked noinline build steps; kept out of the recursion,
// their steps take no room in every level's frame, so that a tree thousands
// of levels deep does not run out of stack, under the sanitizers least of all.

[[gnu::noinline]] Next open_folder(Walk& walk, const std::string& source_path, const std::string& destination_path,
                                   bool top) {
  return walk.executor.open_folder(read_from(
      top ? top_folder_step(source_path, destination_path) : folder_step(source_path, destination_path), walk));
}

[[gnu::noinline]] Next close_folder(Walk& walk, const std::string& source_path, const std::string& destination_path,
                                    bool top, std::vector<std::string>& names) {
  return walk.executor.close_folder(
      read_from(folder_done_step(source_path, destination_path, top, std::move(names)), walk));
}

[[gnu::noinline]] void enter_step_folder(Walk& walk, const std::string& source_path,
                                         const std::string& destination_path) {
  walk.step_folders.push_back(step_folder(source_path, destination_path));
}

// The folder's start, its entries, its end.
Next walk_folder_steps(Walk& walk, const std::string& source_path, const std::string& destination_path,
                       const std::optional<FolderId>& id, bool top) {
  if (open_folder(walk, source_path, destination_path, top) == Next::STOP) return Next::STOP;
  if (id) walk.open_folders.push_back(*id);
  enter_step_folder(walk, source_path, destination_path);
  std::vector<std::string> names;
  const Next next = walk_listing(walk, source_path, destination_path, names);
  walk.step_folders.pop_back();
  if (id) walk.open_folders.pop_back();
  if (next == Next::STOP) return Next::STOP;
  return close_folder(walk, source_path, destination_path, top, names);
}

[[gnu::noinline]] void decide_folder(Walk& walk, const std::string& name) {
  std::string& below = walk.folder_below_destination;
  below.append(below.empty() ? "" : "\\").append(name);
  if (!walk.rules.folders_are_made) walk.decided_folders.insert(below);
}

// Kept out of the recursion, like the functions that build steps: the path
// it reads at takes no room in every level's frame.
[[gnu::noinline]] std::optional<FolderId> folder_id_to_read(const Walk& walk, const std::string& source_path) {
  return platform::folder_id(read_path(walk, source_path));
}

Next enter_folder(Walk& walk, const std::string& name, const std::string& source_path,
                  const std::string& destination_dir, std::vector<std::string>& names) {
  const std::optional<FolderId> id = folder_id_to_read(walk, source_path);
  if (const std::optional<Next> refused = refusal_to_enter(walk, source_path, id)) return *refused;
  names.push_back(name);
  const std::size_t below = walk.folder_below_destination.size();
  decide_folder(walk, name);
  const Next next = walk_folder_steps(walk, source_path, child_path(destination_dir, name), id, false);
  walk.folder_below_destination.resize(below);
  return next;
}

Next enter_folder_read_at(Walk& walk, const std::string& name, const std::string& source_path, std::string read_at,
                          const std::string& destination_dir, std::vector<std::string>& names) {
  walk.read_elsewhere.push_back({source_path, std::move(read_at)});
  const Next next = enter_folder(walk, name, source_path, destination_dir, names);
  walk.read_elsewhere.pop_back();
  return next;
}

// read_at: where the file is read, when not where the walk reads its folder.
[[gnu::noinline]] Next handle_file(Walk& walk, const ListingEntry& entry, std::string source_path,
                                   const std::string& destination_dir, std::vector<std::string>& names,
                                   std::string read_at) {
  std::string destination_path = child_path(destination_dir, entry.name);
  Step step;
  if (is_page_name(entry.name)) {
    step = page_step(std::move(source_path), std::move(destination_path), walk.step_folders.back());
  } else {
    step = copy_step(std::move(source_path), std::move(destination_path), walk.step_folders.back());
  }
  if (walk.rules.refusal) {
    if (const std::optional<MessageId> refused = walk.rules.refusal(step))
      return fail(walk, *refused, step.source_path);
  }
  names.push_back(entry.name);
  step = read_from(std::move(step), walk);
  if (!read_at.empty()) step.read_path = std::move(read_at);
  const Next next = walk.executor.submit(std::move(step));
  // What a link leads to may change with what the run makes after it, as
  // a folder on its target's way: its step is done before any later one.
  if (next == Next::STOP || !entry.is_link) return next;
  return walk.executor.wait_until_printed();
}

// What is no folder now may be a link that leads to one once the run's
// folders are there.
[[gnu::noinline]] Next handle_not_yet_folder(Walk& walk, const ListingEntry& entry, std::string source_path,
                                             const std::string& destination_dir, std::vector<std::string>& names) {
  std::optional<LinkTarget> target = target_once_made(walk, entry, source_path);
  if (target && target->is_folder) {
    return enter_folder_read_at(walk, entry.name, source_path, std::move(target->path), destination_dir, names);
  }
  return handle_file(walk, entry, std::move(source_path), destination_dir, names,
                     target ? std::move(target->path) : std::string());
}

// names: what the walk decided in the folder, each once its step is handed
// over.
Next handle_entry(Walk& walk, const ListingEntry& entry, const std::string& source_dir,
                  const std::string& destination_dir, std::vector<std::string>& names) {
  std::string source_path = child_path(source_dir, entry.name);
  if (!platform::name_is_addressable(entry.name)) return fail(walk, MessageId::NAME_HAS_BACKSLASH, source_path);
  if (leads_into_destination(walk, entry, source_path)) return refuse_destination_in_source(walk);
  if (entry.is_folder) return enter_folder(walk, entry.name, source_path, destination_dir, names);
  return handle_not_yet_folder(walk, entry, std::move(source_path), destination_dir, names);
}

Next walk_entries(Walk& walk, FolderEntries& entries, Report& broken, const std::string& source_dir,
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
        return walk.executor.submit(listing_failure(std::move(broken)));
      case NextEntry::ENTRY:
        // No step is begun once a stop was asked for.
        if (walk.stop.stop_requested()) return Next::STOP;
        if (handle_entry(walk, entry, source_dir, destination_dir, names) == Next::STOP) return Next::STOP;
        break;
    }
  }
}

[[gnu::noinline]] FolderEntries entries_to_read(const Walk& walk, const std::string& source_dir, Report* failure) {
  return FolderEntries(source_dir, read_path(walk, source_dir), failure);
}

// A listing refused for want of handles may have been refused because of
// the work in hand, so it is tried once more when that is done.
Next walk_listing(Walk& walk, const std::string& source_dir, const std::string& destination_dir,
                  std::vector<std::string>& names) {
  Report refused;
  for (bool first_try = true;; first_try = false) {
    walk.executor.walk_uses_system(true);
    FolderEntries entries = entries_to_read(walk, source_dir, &refused);
    walk.executor.walk_uses_system(false);
    if (entries.start() == OK) {
      return walk_entries(walk, entries, refused, source_dir, destination_dir, names);
    }
    if (!first_try || refused.fault != platform::Fault::NO_HANDLES) break;
    if (walk.executor.wait_until_printed() == Next::STOP) return Next::STOP;
    walk.observer.system_wanted_alone();
    refused = {};
  }
  return walk.executor.submit(listing_failure(std::move(refused)));
}

}  // namespace

int walk_tree(const std::string& source_dir, const std::string& destination_dir, Executor& executor,
              const RunContext& run, const WalkRules& rules) {
  Walk walk{.executor = executor,
            .observer = run.observer,
            .stop = run.stop,
            .destination_folder = destination_dir,
            .destination = platform::folder_id(destination_dir),
            .open_folders = {},
            .rules = rules,
            .decided_folders = {},
            .folder_below_destination = {},
            .read_elsewhere = {},
            .step_folders = {}};
  walk_folder_steps(walk, source_dir, destination_dir, platform::folder_id(source_dir), true);
  return executor.finish();
}

}  // namespace pagemigrate
