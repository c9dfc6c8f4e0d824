#pragma once

// A made-up walk for driving an executor without a tree: steps with short
// paths under a source "s" and a destination "d", each named by a key.
// Keys: "/" is the top folder, "a/" a folder, "a/f1" a copy, "a/p.htm" a
// page, "!a/x" a name the walk refused, "!a/*" a listing of a refused for
// want of handles. A folder's end shares its start's key.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/steps/executor.h"
#include "driver/steps/step.h"

namespace pagemigrate::testing {

inline constexpr std::string_view TOP_KEY = "/";

/// The key of a step made by a Plan.
std::string key_of(const Step& step);

/// How deep a folder's key lies: the top is 0, "a/" is 1.
std::size_t folder_depth(std::string_view folder_key);

/// The key of the folder an entry's key lies in.
std::string parent_key(std::string_view key);

enum class PlannedCall { OPEN_FOLDER, SUBMIT, CLOSE_FOLDER };

struct Planned {
  PlannedCall call;
  StepKind kind;
  std::string key;
  std::vector<std::string> names;  // a folder's end: the names decided in it
};

/// The calls a walk would make for entries given in walk order: the top
/// folder's start first, each folder's end once the entries after it are
/// no longer inside it, the top folder's end last.
class Plan {
 public:
  explicit Plan(const std::vector<std::string>& entries);

  const std::vector<Planned>& calls() const { return calls_; }
  std::size_t size() const { return calls_.size(); }
  /// The call of a step by its key; a folder's start, not its end.
  std::size_t index_of(std::string_view key) const;
  std::size_t end_index_of(std::string_view folder_key) const;
  /// A fresh step for a call, as the walk would build it.
  Step step(std::size_t index) const;

 private:
  std::vector<Planned> calls_;
  // By folder key: the record its file steps share, as the walk's do.
  std::map<std::string, std::shared_ptr<const StepFolder>, std::less<>> folders_;
};

/// Plan calls handed to an executor.
Next call(Executor& executor, const Plan& plan, std::size_t index);

struct PlanRun {
  int status = OK;
  std::optional<std::size_t> stopped_at;  // the call answered STOP
};

/// The plan's calls handed over as the walk hands them: in order, each
/// folder's listing read in the system once it is open, nothing after a
/// STOP but finish, and no entry's step begun once a stop is asked for (a
/// folder's end still is).
PlanRun drive(Executor& executor, const Plan& plan);

}  // namespace pagemigrate::testing
