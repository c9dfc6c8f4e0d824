#pragma once

#include <cstdint>

#include "platform/work_control.h"

namespace pagemigrate {

/// The entries and bytes of a source tree, as a walk of it would meet them.
struct TreeTotal {
  std::uint64_t entries = 0;  // as stands_for_entry counts them
  std::uint64_t bytes = 0;    // the sizes of its files
};

/// What a run tells as it goes, for a status line: run_started and
/// run_finished bracket the whole run, the executor's last steps included.
/// entry_worked comes from any thread doing the work, once a step that
/// stands for an entry is done, and entry_printed from the thread that
/// prints, once its outcome is in the log; the bytes a step takes in of its
/// source, reads elsewhere and writes come from any thread as they go. An
/// observer that wants the tree counted beside the run is told its total
/// once that is known. Cheap enough for every step and every block.
class RunObserver : public platform::ByteSink {
 public:
  /// steps_write: whether the run's steps make what they stand for, or
  /// only read.
  virtual void run_started(bool steps_write) { (void)steps_write; }
  virtual bool wants_tree_total() const { return false; }
  virtual void tree_total_counted(const TreeTotal& total) { (void)total; }
  virtual void entry_worked() = 0;
  virtual void entry_printed() = 0;
  /// The run is about to do something again that may have failed for want
  /// of what runs beside it holds: that lets go of it for good. True when
  /// anything did.
  virtual bool system_wanted_alone() { return false; }
  virtual void run_finished() {}

 protected:
  ~RunObserver() = default;
};

/// Observes nothing.
RunObserver& no_observer();

}  // namespace pagemigrate
