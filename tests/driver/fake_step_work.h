#pragma once

// A mode of the run that does a Plan's steps on cue: it keeps a "tree" of
// the keys its steps made, fails, holds or interrupts chosen steps, and
// notes every breach of the StepWork contract it can see as a violation,
// for the test to show.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/steps/step.h"
#include "driver/steps/step_work.h"
#include "platform/platform.h"

namespace pagemigrate::testing {

/// The lines a step of a Plan prints after its step line: its failure
/// message when it failed, a converted page's line, else none. A walk
/// failure prints what the walk reported.
std::vector<std::string> outcome_lines(const Step& step, bool failed);

/// One step's finish_in_turn, as it came.
struct PrintedStep {
  std::string key;
  StepKind kind;
  int status;
  bool made;
};

class FakeStepWork final : public StepWork {
 public:
  // Cues, set before the run. A key names a step as a Plan does; a folder's
  // start and end are told apart by the call that sets the cue.

  void set_failures_end_the_run(bool end) { failures_end_the_run_ = end; }
  /// From the print of key's outcome on, failures end the run, as the
  /// verify's do once it is out of handles.
  void end_failures_once_printed(const std::string& key);
  /// Fails on every try with fault; the failure leaves the entry made when
  /// leaves_entry, as a page written in part does.
  void fail(const std::string& key, platform::Fault fault, bool leaves_entry = false);
  void fail_end(const std::string& folder_key, platform::Fault fault);
  /// Fails with fault only when another step is done while it is: a
  /// failure other work caused.
  void fail_when_overlapped(const std::string& key, platform::Fault fault);
  /// On their first try each of the two waits until the other has begun, so
  /// that they overlap; only where the executor does steps side by side,
  /// and only for two that one worker never takes together: not next to
  /// each other in one folder.
  void meet(const std::string& key, const std::string& other_key);
  /// The same for a folder's end ("end " and its key, as performs_alone
  /// names it): it fails with fault only when overlapped, and on its first
  /// try waits until other_key has begun, which waits for it too.
  void fail_end_when_meeting(const std::string& folder_key, platform::Fault fault, const std::string& other_key);
  /// Waits until released (or until its work is asked to stop).
  void hold(const std::string& key);
  /// On its first try stays busy until work is asked to stop, as a large
  /// copy would, or until redone has been done a second time.
  void keep_busy(const std::string& key, const std::string& redone);
  /// Raises the stop request from inside its perform.
  void raise_interruption_in(const std::string& key);
  /// The same, but only when it is done again, as a redo alone.
  void raise_interruption_when_redone(const std::string& key);
  /// Its finish_in_turn waits until release_print (or the safety net).
  void hold_print(const std::string& key);
  /// Done well, it fails as it is printed, as a change made only in its
  /// turn in the log can; what it made stays, as the entry a failed step
  /// leaves.
  void fail_as_printed(const std::string& key);

  // From the test, during the run. The waits are bounded, as a safety net:
  // false when the moment did not come.

  void release(const std::string& key);
  void release_print(const std::string& key);
  bool wait_until_begun(const std::string& key);
  bool wait_until_print_held(const std::string& key);
  bool wait_until_outcomes_printed(std::size_t count);

  // What the run did.

  std::vector<std::string> log() const;
  std::set<std::string> tree() const;
  std::vector<PrintedStep> printed() const;
  /// The keys of the folders whose end was performed, in the order done.
  std::vector<std::string> ends() const;
  /// For every perform of the step, whether no other step was done at the
  /// same time.
  std::vector<bool> performs_alone(const std::string& key) const;
  std::size_t most_in_flight() const;
  std::vector<std::string> violations() const;

  void perform(Step& step, const platform::WorkControl& control) override;
  void undo(Step& step) override;
  bool print_step_line(const Step& step) override;
  bool finish_in_turn(Step& step) override;
  bool failures_end_the_run() const override { return failures_end_the_run_; }

 private:
  struct Cue {
    platform::Fault fault = platform::Fault::NONE;
    bool only_when_overlapped = false;
    bool leaves_entry = false;
    std::optional<std::string> meets;
    std::optional<std::string> busy_until_redone;
    bool held = false;
    bool raises_interruption = false;
    bool raises_interruption_when_redone = false;
    bool print_held = false;
    bool fails_as_printed = false;
    bool ends_failures_once_printed = false;
  };
  using Lock = std::unique_lock<std::mutex>;

  const Cue& cue_of(const Step& step) const;
  void check_fresh(const Step& step, const std::string& key);
  template <typename Ready>
  void wait_in_perform(Lock& lock, const std::string& key, const platform::StopToken& stop, Ready ready);
  void finish_perform(Step& step, const std::string& key, bool overlapped, const platform::StopToken& stop);
  void make(Step& step, const std::string& key);
  void note_printing_thread(const char* call);
  void violation(std::string what);

  // Read by every thread of the run, changed by the printing one.
  std::atomic<bool> failures_end_the_run_ = true;
  std::map<std::string, Cue> cues_;
  std::map<std::string, Cue> end_cues_;
  static const Cue NO_CUE;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> tree_;
  std::set<std::string> begun_;
  std::set<std::string> released_;
  std::set<std::string> prints_held_;
  std::set<std::string> prints_released_;
  std::set<std::string> in_flight_keys_;
  std::map<std::string, std::vector<bool>> performs_alone_;
  std::size_t in_flight_ = 0;
  std::size_t most_in_flight_ = 0;
  std::size_t starts_ = 0;
  std::vector<std::string> ends_;
  std::set<std::string> ends_tried_again_;
  std::vector<std::string> log_;
  std::vector<PrintedStep> printed_;
  std::optional<std::string> progress_printed_for_;
  std::optional<std::thread::id> printing_thread_;
  std::atomic<bool> printing_{false};
  std::vector<std::string> violations_;
};

}  // namespace pagemigrate::testing
