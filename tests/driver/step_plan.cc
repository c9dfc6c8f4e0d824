/*
 * Turns a list of keys in walk order into the calls a walk would make on an executor, and plays
 * them. A key ending in a slash is a folder, one starting with an exclamation mark a walk failure,
 * and any other a file. The constructor settles the calls and their nesting; step then builds the
 * Step of a call from its key, with paths below s and d. key_of goes the other way, from a Step's
 * path back to its key, so both directions must agree on the form of the paths.
 */
#include "tests/driver/step_plan.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/report.h"
#include "driver/walk/page_name.h"
#include "platform/platform.h"

namespace pagemigrate::testing {
namespace {

constexpr std::string_view SOURCE_TOP = "s";
constexpr std::string_view DESTINATION_TOP = "d";
constexpr std::string_view REFUSED_LISTING = "/*";

// "a/b/" and "!a/x" as the paths below the top folders know them: "a/b", "a/x".
std::string relative_of(std::string_view key) {
  if (key.starts_with('!')) key.remove_prefix(1);
  if (key.ends_with('/') && !key.ends_with(REFUSED_LISTING)) key.remove_suffix(1);
  return std::string(key);
}

// Leaves top as given, since the replacement starts after it: s and a/b give s\a\b. An empty
// relative path gives the top folder itself, with no separator at its end.
std::string tool_path(std::string_view top, std::string_view relative) {
  std::string path(top);
  if (relative.empty()) return path;
  path += '\\';
  path.append(relative);
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(top.size()), path.end(), '/', '\\');
  return path;
}

// The inverse of tool_path: d\a\b below d gives a/b, and the top itself gives an empty string. The
// character after top must be a backslash, so dx\a throws instead of passing for a path below d;
// the size check before it keeps that index in range.
std::string relative_to(std::string_view path, std::string_view top) {
  if (path == top) return {};
  if (!path.starts_with(top) || path.size() <= top.size() || path[top.size()] != '\\') {
    throw std::invalid_argument("not a planned path: " + std::string(path));
  }
  std::string relative(path.substr(top.size() + 1));
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

std::string folder_key(std::string relative) { return relative.empty() ? std::string(TOP_KEY) : relative + "/"; }

std::string last_name(std::string_view key) {
  const std::string relative = relative_of(key);
  const std::size_t slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

Step folder_start(std::string_view key) {
  if (key == TOP_KEY) return top_folder_step(std::string(SOURCE_TOP), std::string(DESTINATION_TOP));
  const std::string relative = relative_of(key);
  return folder_step(tool_path(SOURCE_TOP, relative), tool_path(DESTINATION_TOP, relative));
}

Step planned_walk_failure(std::string_view key) {
  const std::string source = tool_path(SOURCE_TOP, relative_of(key));
  Report report;
  if (key.ends_with(REFUSED_LISTING)) {
    report.add(MessageId::FOLDER_ACCESS_FAILED, source, platform::Fault::NO_HANDLES);
  } else {
    report.add(MessageId::NAME_HAS_BACKSLASH, source, platform::Fault::OTHER);
  }
  Step step = walk_failure(std::move(report));
  // The walk leaves it empty; here it names the step.
  step.source_path = source;
  return step;
}

}  // namespace

// A folder's start and end give the same key, so only the kind tells them apart. A walk failure
// needs its source_path filled in, as planned_walk_failure does; an empty one throws.
std::string key_of(const Step& step) {
  switch (step.kind) {
    case StepKind::MAKE_FOLDER:
    case StepKind::FOLDER_DONE:
      return folder_key(relative_to(step.destination_path, DESTINATION_TOP));
    case StepKind::COPY_FILE:
    case StepKind::CONVERT_PAGE:
      return relative_to(step.destination_path, DESTINATION_TOP);
    case StepKind::WALK_FAILURE: {
      std::string key = "!";
      return key.append(relative_to(step.source_path, SOURCE_TOP));
    }
  }
  return {};
}

// Counts slashes, so it relies on folder keys ending in one: a/ is 1 deep, a/b/ is 2.
std::size_t folder_depth(std::string_view folder_key) {
  if (folder_key == TOP_KEY) return 0;
  return static_cast<std::size_t>(std::count(folder_key.begin(), folder_key.end(), '/'));
}

// The trailing slash is dropped before the search, so a/b/ gives a/ and not itself. Both a/x and
// !a/x give a/, and a plain x gives the top key.
std::string parent_key(std::string_view key) {
  const std::string relative = relative_of(key);
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return std::string(TOP_KEY);
  return relative.substr(0, slash + 1);
}

// The entries a/, a/x, b become six calls: open top, open a/, submit a/x, close a/ with {x},
// submit b, close top with {a,b}.
Plan::Plan(const std::vector<std::string>& entries) {
  struct OpenFolder {
    std::string key;
    std::vector<std::string> names;
  };
  std::vector<OpenFolder> open{{std::string(TOP_KEY), {}}};
  calls_.push_back({PlannedCall::OPEN_FOLDER, StepKind::MAKE_FOLDER, std::string(TOP_KEY), {}});
  const auto add_folder = [&](const std::string& key) {
    folders_[key] = step_folder(tool_path(SOURCE_TOP, relative_of(key)), tool_path(DESTINATION_TOP, relative_of(key)));
  };
  add_folder(std::string(TOP_KEY));
  // Closes folders from the innermost outwards until the wanted one is at the back. The top is not
  // popped, so arriving there without a match means the folder was never opened or is already
  // closed, as for a/x listed after a/ and b.
  const auto close_until = [&](const std::string& folder) {
    while (open.back().key != folder) {
      if (open.size() == 1) throw std::invalid_argument("planned inside a folder not open: " + folder);
      calls_.push_back({PlannedCall::CLOSE_FOLDER, StepKind::FOLDER_DONE, open.back().key, open.back().names});
      open.pop_back();
    }
  };
  for (const std::string& entry : entries) {
    close_until(parent_key(entry));
    if (entry.starts_with('!')) {
      calls_.push_back({PlannedCall::SUBMIT, StepKind::WALK_FAILURE, entry, {}});
      continue;
    }
    // Comes after the failure branch, so a walk failure adds no name to its folder's end, and
    // before the push below, so a folder's name goes to its parent and not to itself.
    open.back().names.push_back(last_name(entry));
    if (entry.ends_with('/')) {
      calls_.push_back({PlannedCall::OPEN_FOLDER, StepKind::MAKE_FOLDER, entry, {}});
      open.push_back({entry, {}});
      add_folder(entry);
    } else {
      const StepKind kind = is_page_name(entry) ? StepKind::CONVERT_PAGE : StepKind::COPY_FILE;
      calls_.push_back({PlannedCall::SUBMIT, kind, entry, {}});
    }
  }
  close_until(std::string(TOP_KEY));
  // close_until stops at the top without closing it, so the last end is added here.
  calls_.push_back({PlannedCall::CLOSE_FOLDER, StepKind::FOLDER_DONE, std::string(TOP_KEY), open.back().names});
}

std::size_t Plan::index_of(std::string_view key) const {
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    // Ends are passed over because they share the key of their folder's start; end_index_of finds
    // those. Of equal keys the first wins.
    if (calls_[i].key == key && calls_[i].call != PlannedCall::CLOSE_FOLDER) return i;
  }
  throw std::invalid_argument("not planned: " + std::string(key));
}

std::size_t Plan::end_index_of(std::string_view folder_key) const {
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i].key == folder_key && calls_[i].call == PlannedCall::CLOSE_FOLDER) return i;
  }
  throw std::invalid_argument("no planned end: " + std::string(folder_key));
}

Step Plan::step(std::size_t index) const {
  const Planned& planned = calls_.at(index);
  const std::string relative = relative_of(planned.key);
  const std::string source = tool_path(SOURCE_TOP, relative);
  const std::string destination = tool_path(DESTINATION_TOP, relative);
  switch (planned.kind) {
    case StepKind::MAKE_FOLDER:
      return folder_start(planned.key);
    case StepKind::FOLDER_DONE:
      return folder_done_step(folder_start(planned.key), planned.names);
    case StepKind::COPY_FILE:
      return copy_step(source, destination, folders_.at(parent_key(planned.key)));
    case StepKind::CONVERT_PAGE:
      return page_step(source, destination, folders_.at(parent_key(planned.key)));
    case StepKind::WALK_FAILURE:
      return planned_walk_failure(planned.key);
  }
  throw std::logic_error("no such step kind");
}

Next call(Executor& executor, const Plan& plan, std::size_t index) {
  switch (plan.calls().at(index).call) {
    case PlannedCall::OPEN_FOLDER:
      return executor.open_folder(plan.step(index));
    case PlannedCall::SUBMIT:
      return executor.submit(plan.step(index));
    case PlannedCall::CLOSE_FOLDER:
      return executor.close_folder(plan.step(index));
  }
  throw std::logic_error("no such call");
}

PlanRun drive(Executor& executor, const Plan& plan) {
  PlanRun run;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Planned& planned = plan.calls()[i];
    // Interruption is looked at only before entries, not before a folder's end or the opening of
    // the top. If it is raised while a/x is submitted in the plan a/, a/x, b, the end of a/ is
    // still called, then the loop leaves before b and the top gets no end.
    const bool entry = planned.call != PlannedCall::CLOSE_FOLDER && planned.key != TOP_KEY;
    if (entry && platform::interruption_requested()) break;
    if (call(executor, plan, i) == Next::STOP) {
      run.stopped_at = i;
      break;
    }
    // Stands for the listing of the folder just opened; an open answered with STOP has left the
    // loop before this.
    if (planned.call == PlannedCall::OPEN_FOLDER) {
      executor.walk_uses_system(true);
      executor.walk_uses_system(false);
    }
  }
  // Called after a full run, a STOP and an interruption alike; stopped_at is set only for a STOP.
  run.status = executor.finish();
  return run;
}

}  // namespace pagemigrate::testing
