#pragma once

#include "common/console.h"
#include "driver/steps/run_observer.h"
#include "platform/work_control.h"

namespace pagemigrate {

/// What one run works with, handed to the walk, the executors and the
/// modes, so that two runs in one process share nothing of the driver's.
struct RunContext {
  /// Whether the run is asked to stop; the work in hand is given tokens
  /// made within it.
  const platform::StopToken& stop;
  /// Where every line of the run's log goes.
  Log& log;
  /// Told of what the run does, and where its bytes are counted.
  RunObserver& observer;
};

}  // namespace pagemigrate
