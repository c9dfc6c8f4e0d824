#pragma once

#include <string>

#include "driver/modes/step_work.h"

namespace pagemigrate {

class Executor;

/// What a run tells as it goes, for a status line: run_started and
/// run_finished bracket the whole run, the executor's last steps included;
/// step_decided and walk_over come from the walk's thread, step_printed
/// from the thread that prints, and bytes_done (the bytes the steps write)
/// from any thread doing the work. Cheap enough for every step and every
/// block written.
class RunObserver : public platform::ByteSink {
 public:
  virtual void run_started() {}
  virtual void step_decided() = 0;
  virtual void step_printed() = 0;
  virtual void walk_over() = 0;
  virtual void run_finished() {}

 protected:
  ~RunObserver() = default;
};

/// Observes nothing.
RunObserver& no_observer();

/// Mirrors source_dir into destination_dir: folders are created and walked,
/// pages converted, other files copied, each step done through work and
/// announced in walk order, jobs steps at a time, observer told as it goes.
/// Answers the executor's finish: OK, FAILED or INTERRUPTED.
int walk_folder(const std::string& source_dir, const std::string& destination_dir, StepWork& work, unsigned jobs,
                RunObserver& observer);

/// The same walk, its steps handed to executor, which it finishes; observer
/// hears of the steps decided and of the walk's end. folders_are_made as
/// StepWork::makes_folders says.
int walk_folder(const std::string& source_dir, const std::string& destination_dir, Executor& executor,
                RunObserver& observer, bool folders_are_made = true);

}  // namespace pagemigrate
