#pragma once

#include <memory>

#include "driver/steps/executor.h"
#include "driver/steps/run_context.h"
#include "driver/steps/step_work.h"

namespace pagemigrate {

/// Each step done in turn as it is decided, its step line printed before
/// the work: nothing is done ahead of the log.
std::unique_ptr<Executor> sequential_executor(StepWork& work, const RunContext& run);

/// Steps done by a pool of workers, jobs at once, ahead of the log; the log
/// and the destination end as the sequential run leaves them. Its knobs are
/// in parallel_executor.h.
std::unique_ptr<Executor> parallel_executor(StepWork& work, unsigned jobs, const RunContext& run);

/// One at a time for one job, else the pool.
std::unique_ptr<Executor> executor_for(StepWork& work, unsigned jobs, const RunContext& run);

}  // namespace pagemigrate
