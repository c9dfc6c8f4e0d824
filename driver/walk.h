#pragma once

#include <string>

#include "driver/step_work.h"

namespace pagemigrate {

class Executor;

/// Mirrors source_dir into destination_dir: folders are created and walked,
/// pages converted, other files copied, each step done through work and
/// announced in walk order, jobs steps at a time. Answers the executor's
/// finish: OK, FAILED or INTERRUPTED.
int walk_folder(const std::string& source_dir, const std::string& destination_dir, StepWork& work, unsigned jobs);

/// The same walk, its steps handed to executor, which it finishes.
/// folders_are_made as StepWork::makes_folders says.
int walk_folder(const std::string& source_dir, const std::string& destination_dir, Executor& executor,
                bool folders_are_made = true);

}  // namespace pagemigrate
