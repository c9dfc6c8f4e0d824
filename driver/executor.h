#pragma once

#include <memory>

#include "driver/step.h"

namespace pagemigrate {

/// Does the steps the walk decides, and prints each step's lines in walk
/// order. Every call answers FAILED once the run is to stop, and the walk
/// then returns.
class Executor {
 public:
  virtual ~Executor() = default;

  /// A step that needs nothing from the steps after it.
  virtual int submit(Step step) = 0;
  /// A folder step: OK once the folder is there to be filled.
  virtual int make_folder(Step step) = 0;
  /// The folder's walk has ended with walk_status: however it ended, the
  /// folder gets its source's bits before the run ends, but only a walk that
  /// went well has a failure there to report. Answers the folder's status.
  virtual int folder_done(Step step, int walk_status) = 0;
  /// Waits until every step so far is done and printed, for a decision that
  /// reads what the run writes (where a link in the source leads).
  virtual int settle() = 0;
  /// Once the walk is over: waits for every step and answers the run's
  /// status.
  virtual int finish(int walk_status) = 0;
};

/// Each step done in turn as it is decided, its progress line printed before
/// the work: nothing is done ahead of the log.
std::unique_ptr<Executor> sequential_executor(const StepSettings& settings);

/// Steps done by a pool of workers, jobs at once, ahead of the log; the log
/// and the destination end as the sequential run leaves them.
std::unique_ptr<Executor> parallel_executor(const StepSettings& settings, unsigned jobs);

/// One at a time for one job, else the pool.
std::unique_ptr<Executor> executor_for(const StepSettings& settings, unsigned jobs);

}  // namespace pagemigrate
