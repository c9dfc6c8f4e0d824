#pragma once

#include <string>

#include "driver/step_work.h"

namespace pagemigrate {

/// Walks source_dir as the migration into destination_dir would, jobs steps
/// at a time, and compares what is there with what the migration makes,
/// writing nothing: each difference (missing, not the same kind, content,
/// bits, an entry the migration would not make) and each problem of the
/// source is printed in walk order, and the walk goes on. Then a summary.
/// OK when there was none.
int verify_migration(const std::string& source_dir, const std::string& destination_dir, const StepSettings& settings,
                     unsigned jobs);

}  // namespace pagemigrate
