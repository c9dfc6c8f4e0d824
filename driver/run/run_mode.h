#pragma once

#include <string>

#include "driver/steps/run_context.h"
#include "driver/steps/step_work.h"

namespace pagemigrate {

/// Runs a mode over a tree: source_dir mirrored into destination_dir,
/// folders made and walked, pages converted, other files copied, each step
/// done through work and announced in walk order, jobs steps at a time,
/// run's observer told as it goes. Answers the executor's finish: OK,
/// FAILED or INTERRUPTED.
int run_mode(const std::string& source_dir, const std::string& destination_dir, StepWork& work, unsigned jobs,
             const RunContext& run);

}  // namespace pagemigrate
