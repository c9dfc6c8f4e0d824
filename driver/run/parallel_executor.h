#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "driver/run/executors.h"

namespace pagemigrate {

/// The parallel run's bounds: the memory of the steps handed over and not
/// yet printed, done or not, which bounds the steps done ahead of the log.
/// A bound in memory rather than in steps lets the workers go on far past
/// one large file; at about 100 bytes a file step, it holds a tree of
/// 100,000 small files whole, so that the workers can write in several
/// folders at once. The walk holds up to STEPS_HANDED_OVER_AT_ONCE more
/// that it has decided and not handed over.
inline constexpr std::size_t WORK_AHEAD_BYTES = std::size_t{10} << 20;
inline constexpr std::size_t STEPS_HANDED_OVER_AT_ONCE = 32;

/// How often the parallel run looks for a stop request, which no signal
/// handler can announce; nothing else waits for it.
inline constexpr std::chrono::milliseconds STOP_POLL{20};

/// What a test may set of the pool.
struct ParallelKnobs {
  /// How often a stop is looked for: long, to show that no progress waits
  /// for it.
  std::chrono::milliseconds stop_poll = STOP_POLL;
  /// Told, on the walk's thread, each time the walk is kept waiting for the
  /// window: for room, for a redo, for its steps to be printed, or to use
  /// the system.
  std::function<void()> walk_kept_waiting;
};

std::unique_ptr<Executor> parallel_executor(StepWork& work, unsigned jobs, const RunContext& run, ParallelKnobs knobs);

}  // namespace pagemigrate
