#pragma once

#include <string>

#include "driver/steps/run_context.h"
#include "driver/steps/step_work.h"

namespace pagemigrate {

/// Walks source_dir as the migration into destination_dir would, jobs steps
/// at a time, but reads where it would write: every problem that reading
/// shows is printed with the migration's own message, in walk order, and the
/// walk goes on past it. Then the room the destination would need, and last
/// a summary. OK when there was no problem; warnings do not count.
int check_migration(const std::string& source_dir, const std::string& destination_dir, const StepSettings& settings,
                    unsigned jobs, const RunContext& run);

}  // namespace pagemigrate
