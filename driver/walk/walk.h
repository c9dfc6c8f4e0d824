#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/messages.h"
#include "driver/steps/executor.h"
#include "driver/steps/run_context.h"

namespace pagemigrate {

/// What the mode asks of the walk.
struct WalkRules {
  /// As StepWork::makes_folders says.
  bool folders_are_made = true;
  /// As StepWork::refusal says; none refuses nothing.
  std::function<std::optional<MessageId>(const Step&)> refusal;
};

/// Walks source_dir, in byte order of name, and hands each step it decides
/// for destination_dir to executor, which it finishes; the run's observer
/// is told when a listing refused for want of handles is tried again, and
/// the walk ends at the run's stop. Answers the executor's finish: OK,
/// FAILED or INTERRUPTED.
int walk_tree(const std::string& source_dir, const std::string& destination_dir, Executor& executor,
              const RunContext& run, const WalkRules& rules = {});

}  // namespace pagemigrate
