#pragma once

#include <string>

#include "driver/steps/run_context.h"
#include "driver/steps/step_work.h"

namespace pagemigrate {

/// Walks source_dir as the migration into destination_dir would, jobs steps
/// at a time, and compares what is there with what the migration makes,
/// writing nothing: each difference (missing, not the same kind, unreadable,
/// content, bits, an entry the migration would not make) and each problem
/// of the source, in place of that entry's differences, is printed in walk
/// order, and the walk goes on. Then a summary. OK when there was none. Too
/// few handles for a step done alone stops it where the migration stops,
/// with the migration's message and no summary: FAILED.
int verify_migration(const std::string& source_dir, const std::string& destination_dir, const StepSettings& settings,
                     unsigned jobs, const RunContext& run);

}  // namespace pagemigrate
