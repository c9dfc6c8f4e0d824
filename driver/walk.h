#pragma once

#include <string>

#include "driver/step.h"

namespace pagemigrate {

/// Mirrors source_dir into destination_dir: folders are created and walked,
/// pages converted, other files copied, each step announced on standard
/// output in walk order, jobs steps at a time. Stops at the first failure in
/// that order, which is reported in its place.
int walk_folder(const std::string& source_dir, const std::string& destination_dir, const StepSettings& settings,
                unsigned jobs);

class Executor;

/// The same walk, its steps handed to executor, which it finishes.
int walk_folder(const std::string& source_dir, const std::string& destination_dir, Executor& executor);

}  // namespace pagemigrate
