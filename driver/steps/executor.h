#pragma once

#include "driver/steps/step.h"

namespace pagemigrate {

/// What an executor answers the walk at each call.
enum class Next {
  GO_ON,
  // The run is to stop: a failure counted, or a stop was asked for. The
  // walk then calls nothing but finish.
  STOP,
};

/// Does the steps the walk decides, through a StepWork, and prints each
/// step's lines in walk order.
///
/// The walk calls, on one thread and in walk order:
///   open_folder(top folder)
///     for each entry of a folder, in byte order of name:
///       submit(copy, page or walk failure)
///       or open_folder(folder), its entries, close_folder(its end)
///     walk_uses_system(true), then false, around each listing it reads
///     wait_until_printed(), before any decision that reads what the run
///       may have written (where a link leads, a listing refused for want
///       of handles)
///   close_folder(top folder's end)
///   finish(), always once, also after STOP.
///
/// What every executor promises, whatever its job count:
/// - The log is the sequential run's: each step's step line, then its
///   outcome, in walk order; nothing of a step after the one that ends the
///   run.
/// - A failure counts where it stands in walk order. One that other work may
///   have caused (failure_may_be_caused_by_others) counts only if it comes
///   again with the step done alone, no other work in flight, and the run's
///   observer told first (system_wanted_alone), so that what runs beside
///   the run lets go; with one job, where nothing else is in flight, the
///   step is done again only if the observer let go of anything.
/// - A counted failure ends the run where work.failures_end_the_run(), else
///   it is printed and the run goes on.
/// - At a stop asked for, nothing more is printed, and what was done but not
///   printed is undone: the destination holds what the log shows.
/// - Every folder whose start was printed gets its end done, printed in its
///   place when the walk got there, or, at an early end, unprinted and
///   innermost first.
class Executor {
 public:
  virtual ~Executor() = default;

  /// A folder's start: GO_ON once the folder is there to be filled.
  virtual Next open_folder(Step step) = 0;
  /// A step that needs nothing from the steps after it.
  virtual Next submit(Step step) = 0;
  /// A folder's end, once the walk of every entry in it went on.
  virtual Next close_folder(Step step) = 0;
  /// Waits until every step so far is done and printed.
  virtual Next wait_until_printed() = 0;
  /// Brackets the walk's own use of the system (true before, false after):
  /// while a step is redone alone, nothing else of the run may touch the
  /// system, the walk's listings included.
  virtual void walk_uses_system(bool in_use) = 0;
  /// Once the walk is over: waits for every step, ends every open folder,
  /// and answers the run's status: OK, FAILED once a failure ended the run
  /// (it is printed), INTERRUPTED once a stop was asked for.
  virtual int finish() = 0;
};

}  // namespace pagemigrate
