/*
 * Scripted step execution for driver tests, with bookkeeping a test can check afterwards. The cue
 * setters fill two maps before the run; from then on perform, undo and the two print calls look up
 * a step's cue and act on it. perform decides the outcome, undo clears it so that the step can be
 * done again, and print_step_line followed by finish_in_turn turns it into log entries. The sets,
 * lists and counters they share are guarded by mutex_, and changed_ wakes threads waiting for a
 * step to begin, be released or be printed.
 */
#include "tests/driver/fake_step_work.h"

#include <algorithm>
#include <chrono>

#include "common/console.h"
#include "driver/modes/step_line.h"
#include "tests/driver/step_plan.h"

namespace pagemigrate::testing {
namespace {

// Only a test that is already failing waits this long.
constexpr std::chrono::seconds SAFETY_NET{30};
// A stop asked for wakes no condition variable, so a waiting step looks for
// it now and then.
constexpr std::chrono::milliseconds LOOK_AGAIN{2};

bool makes_entry(const Step& step) { return step.kind != StepKind::WALK_FAILURE && stands_for_entry(step); }

// A folder's start and end share a key; what is noted per step tells them
// apart.
std::string step_name(const Step& step) {
  // The "end " prefix must match the one fail_end_when_meeting writes into meets, since begun_ is
  // searched by this name.
  const std::string key = key_of(step);
  return step.kind == StepKind::FOLDER_DONE ? "end " + key : key;
}

MessageId failure_message(StepKind kind) {
  switch (kind) {
    case StepKind::COPY_FILE:
      return MessageId::FILE_COPY_FAILED;
    case StepKind::CONVERT_PAGE:
      return MessageId::PAGE_NOT_CONVERTED;
    case StepKind::MAKE_FOLDER:
    case StepKind::FOLDER_DONE:
    case StepKind::WALK_FAILURE:
      break;
  }
  return MessageId::FOLDER_MAKING_FAILED;
}

// The reference points into step, so it is good only as long as step lives and its paths are
// unchanged.
const std::string& reported_path(const Step& step) {
  const bool folder = step.kind == StepKind::MAKE_FOLDER || step.kind == StepKind::FOLDER_DONE;
  return folder ? step.destination_path : step.source_path;
}

std::vector<std::string> report_texts(const Report& report) {
  std::vector<std::string> texts;
  for (const ReportLine& line : report.lines) texts.push_back(format_line(line));
  return texts;
}

}  // namespace

// cue_of hands this out by reference for steps without a cue, so a lookup during the run inserts
// nothing into the cue maps.
const FakeStepWork::Cue FakeStepWork::NO_CUE{};

// The walk failure is tested first because its lines come from its own report, whatever failed
// says.
std::vector<std::string> outcome_lines(const Step& step, bool failed) {
  if (step.kind == StepKind::WALK_FAILURE) return report_texts(step.report);
  if (failed) return {format_message(failure_message(step.kind), reported_path(step))};
  if (step.kind == StepKind::CONVERT_PAGE) return {format_message(MessageId::PAGE_CONVERTED, step.source_path)};
  return {};
}

// Like the other cue setters, this writes without the lock, and perform reads cues before taking
// it, so cues must be in place before the run starts. Cues for one key add up in one entry;
// setting the same field again replaces it.
void FakeStepWork::fail(const std::string& key, platform::Fault fault, bool leaves_entry) {
  cues_[key].fault = fault;
  cues_[key].leaves_entry = leaves_entry;
}

void FakeStepWork::fail_as_printed(const std::string& key) { cues_[key].fails_as_printed = true; }

void FakeStepWork::end_failures_once_printed(const std::string& key) { cues_[key].ends_failures_once_printed = true; }

void FakeStepWork::fail_end(const std::string& folder_key, platform::Fault fault) {
  end_cues_[folder_key].fault = fault;
}

void FakeStepWork::fail_end_when_meeting(const std::string& folder_key, platform::Fault fault,
                                         const std::string& other_key) {
  Cue& end = end_cues_[folder_key];
  end.fault = fault;
  end.only_when_overlapped = true;
  end.meets = other_key;
  // The other step waits for a name in begun_, where the end of folder "a" stands as "end a" and
  // its start as plain "a".
  cues_[other_key].meets = "end " + folder_key;
}

void FakeStepWork::fail_when_overlapped(const std::string& key, platform::Fault fault) {
  cues_[key].fault = fault;
  cues_[key].only_when_overlapped = true;
}

// Both sides are set because either may begin first. A key holds one partner, so a later meet on
// it replaces the earlier one.
void FakeStepWork::meet(const std::string& key, const std::string& other_key) {
  cues_[key].meets = other_key;
  cues_[other_key].meets = key;
}

void FakeStepWork::hold(const std::string& key) { cues_[key].held = true; }

void FakeStepWork::keep_busy(const std::string& key, const std::string& redone) {
  cues_[key].busy_until_redone = redone;
}

void FakeStepWork::raise_interruption_in(const std::string& key) { cues_[key].raises_interruption = true; }

void FakeStepWork::raise_interruption_when_redone(const std::string& key) {
  cues_[key].raises_interruption_when_redone = true;
}

void FakeStepWork::hold_print(const std::string& key) { cues_[key].print_held = true; }

void FakeStepWork::release_print(const std::string& key) {
  const Lock lock(mutex_);
  prints_released_.insert(key);
  changed_.notify_all();
}

// The predicate looks at a set that keeps its keys, so a print held before this call is still
// noticed.
bool FakeStepWork::wait_until_print_held(const std::string& key) {
  Lock lock(mutex_);
  return changed_.wait_for(lock, SAFETY_NET, [&] { return prints_held_.count(key) > 0; });
}

// The key stays released: a step that begins later, or is done again, passes its hold at once.
void FakeStepWork::release(const std::string& key) {
  const Lock lock(mutex_);
  released_.insert(key);
  changed_.notify_all();
}

bool FakeStepWork::wait_until_begun(const std::string& key) {
  Lock lock(mutex_);
  return changed_.wait_for(lock, SAFETY_NET, [&] { return begun_.count(key) > 0; });
}

bool FakeStepWork::wait_until_outcomes_printed(std::size_t count) {
  Lock lock(mutex_);
  return changed_.wait_for(lock, SAFETY_NET, [&] { return printed_.size() >= count; });
}

std::vector<std::string> FakeStepWork::log() const {
  const Lock lock(mutex_);
  return log_;
}

std::set<std::string> FakeStepWork::tree() const {
  const Lock lock(mutex_);
  return tree_;
}

std::vector<PrintedStep> FakeStepWork::printed() const {
  const Lock lock(mutex_);
  return printed_;
}

std::vector<std::string> FakeStepWork::ends() const {
  const Lock lock(mutex_);
  return ends_;
}

// Takes the name from step_name, so a folder's end needs "end " before its key. A try still
// running is not in the list yet, and a step never done gives an empty one.
std::vector<bool> FakeStepWork::performs_alone(const std::string& key) const {
  const Lock lock(mutex_);
  const auto found = performs_alone_.find(key);
  return found == performs_alone_.end() ? std::vector<bool>{} : found->second;
}

std::size_t FakeStepWork::most_in_flight() const {
  const Lock lock(mutex_);
  return most_in_flight_;
}

std::vector<std::string> FakeStepWork::violations() const {
  const Lock lock(mutex_);
  return violations_;
}

const FakeStepWork::Cue& FakeStepWork::cue_of(const Step& step) const {
  const auto& cues = step.kind == StepKind::FOLDER_DONE ? end_cues_ : cues_;
  const auto found = cues.find(key_of(step));
  return found == cues.end() ? NO_CUE : found->second;
}

// A step is handed over fresh or taken back first, and what it makes goes
// into a folder that is there.
void FakeStepWork::check_fresh(const Step& step, const std::string& name) {
  const bool outcome_left = step.status != OK || step.made || !step.report.lines.empty();
  if (step.kind != StepKind::WALK_FAILURE && outcome_left) violation(name + " done again without being taken back");
  if (!makes_entry(step)) return;
  const std::string parent = parent_key(key_of(step));
  // The top folder is no entry of tree_, so steps directly in it need no parent there.
  if (parent != TOP_KEY && tree_.count(parent) == 0) violation(name + " done while " + parent + " is not there");
}

// Call with lock held; it is let go only during each short wait_for, which is when other steps can
// start. It returns alike when ready, stopped or out of time, so the caller goes on to finish the
// step in each case.
template <typename Ready>
void FakeStepWork::wait_in_perform(Lock& lock, const std::string& name, const platform::StopToken& stop, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + SAFETY_NET;
  while (!ready()) {
    if (stop.stop_requested()) return;
    if (std::chrono::steady_clock::now() > deadline) return violation(name + " waited in vain");
    changed_.wait_for(lock, LOOK_AGAIN);
  }
}

void FakeStepWork::perform(Step& step, const platform::WorkControl& control) {
  const std::string name = step_name(step);
  const Cue& cue = cue_of(step);
  Lock lock(mutex_);
  check_fresh(step, name);
  if (!in_flight_keys_.insert(name).second) violation(name + " done twice at once");
  // References into a std::map survive insertions, so this one holds while other threads add their
  // entries during the waits below.
  std::vector<bool>& alone = performs_alone_[name];
  // A result is appended only when a try finishes, so an empty list means none has finished
  // before.
  const bool first_try = alone.empty();
  // Read before the increment below, so the step does not count itself.
  const std::size_t others = in_flight_;
  most_in_flight_ = std::max(most_in_flight_, ++in_flight_);
  const std::size_t started = ++starts_;
  begun_.insert(name);
  changed_.notify_all();
  if (first_try && cue.meets) {
    wait_in_perform(lock, name, control.stop, [&] { return begun_.count(*cue.meets) > 0; });
  }
  if (first_try && cue.busy_until_redone) {
    // Two results mean two finished tries of the other step. Nothing notifies when a result is
    // appended, so the repeated short wait is what finds it.
    wait_in_perform(lock, name, control.stop, [&] { return performs_alone_[*cue.busy_until_redone].size() >= 2; });
  }
  if (cue.held) wait_in_perform(lock, name, control.stop, [&] { return released_.count(name) > 0; });
  if (cue.raises_interruption || (cue.raises_interruption_when_redone && !first_try)) {
    platform::set_interruption_requested(true);
  }
  // Both halves are needed. If A starts first (others 0, started 1) and B starts while A waits
  // (others 1, started 2), B sees others above 0 and A sees starts_ at 2 instead of 1. Without a
  // cue that waits, the mutex is held throughout and no overlap arises.
  const bool overlapped = others > 0 || starts_ != started;
  alone.push_back(!overlapped);
  --in_flight_;
  in_flight_keys_.erase(name);
  finish_perform(step, name, overlapped, control.stop);
}

// Runs with mutex_ held. A stop request is looked at before the fault, so a stopped copy or page
// ends as INTERRUPTED even when it is cued to fail.
void FakeStepWork::finish_perform(Step& step, const std::string& name, bool overlapped,
                                  const platform::StopToken& stop) {
  if (step.kind == StepKind::WALK_FAILURE) return;  // the walk's outcome, not this step's
  // A try that failed for want of what others held and is done again ends
  // the folder once.
  if (step.kind == StepKind::FOLDER_DONE && !ends_tried_again_.erase(key_of(step))) ends_.push_back(key_of(step));
  // As a copy or a page stops part-way, leaving nothing.
  const bool stops_part_way = step.kind == StepKind::COPY_FILE || step.kind == StepKind::CONVERT_PAGE;
  if (stops_part_way && stop.stop_requested()) {
    step.status = INTERRUPTED;
    return;
  }
  const Cue& cue = cue_of(step);
  if (cue.fault != platform::Fault::NONE && (!cue.only_when_overlapped || overlapped)) {
    step.report.add(failure_message(step.kind), reported_path(step), cue.fault);
    step.status = FAILED;
    // The mark makes the next try skip ends_: a first try of the end of "a" that overlaps adds "a"
    // and fails, the second removes the mark and adds nothing. Should that one overlap too, the
    // mark is set again.
    if (step.kind == StepKind::FOLDER_DONE && cue.only_when_overlapped) ends_tried_again_.insert(key_of(step));
    // made is then true on a failed step, which is how undo knows there is an entry to remove.
    if (cue.leaves_entry) make(step, name);
    return;
  }
  make(step, name);
  if (step.kind == StepKind::CONVERT_PAGE) step.report.add(MessageId::PAGE_CONVERTED, step.source_path);
}

void FakeStepWork::make(Step& step, const std::string& name) {
  if (!makes_entry(step)) return;
  if (!tree_.insert(key_of(step)).second) violation(name + " made where it already is");
  step.made = true;
}

// Clearing the outcome is what lets the step pass check_fresh when it is done again.
void FakeStepWork::undo(Step& step) {
  const std::string name = step_name(step);
  const Lock lock(mutex_);
  if (in_flight_keys_.count(name) > 0) violation(name + " taken back while it is being done");
  // As the migration does: nothing to take back, and a walk failure keeps
  // what the walk reported; a folder's end only forgets its outcome.
  if (step.kind == StepKind::WALK_FAILURE) return;
  if (step.kind == StepKind::FOLDER_DONE) return clear_outcome(step);
  if (step.made) {
    const std::string key = key_of(step);
    if (step.kind == StepKind::MAKE_FOLDER) {
      // What lies in a folder must be taken back before the folder itself.
      for (const std::string& entry : tree_) {
        if (entry != key && entry.starts_with(key)) violation(name + " taken back before " + entry);
      }
    }
    if (tree_.erase(key) == 0) violation(name + " taken back but not there");
  }
  clear_outcome(step);
}

void FakeStepWork::note_printing_thread(const char* call) {
  // The first print call of the run fixes the thread; later ones are compared with it.
  if (!printing_thread_) printing_thread_ = std::this_thread::get_id();
  if (*printing_thread_ != std::this_thread::get_id()) violation(std::string(call) + " from a second thread");
}

bool FakeStepWork::print_step_line(const Step& step) {
  // Set before the mutex is taken: inside it, two calls would merely queue up and the overlap
  // would go unseen.
  const bool overlapping = printing_.exchange(true);
  {
    const Lock lock(mutex_);
    if (overlapping) violation("print_step_line while another print call runs");
    note_printing_thread("print_step_line");
    const std::string name = step_name(step);
    // Each step line must be followed by its own outcome before the next one. Lines for "a" and
    // then "b" with no finish_in_turn between them are noted as a violation.
    if (progress_printed_for_) violation("progress of " + name + " before the outcome of " + *progress_printed_for_);
    progress_printed_for_ = name;
    if (std::string line = step_line_of(step); !line.empty()) log_.push_back(std::move(line));
  }
  printing_.store(false);
  return true;
}

bool FakeStepWork::finish_in_turn(Step& step) {
  const bool overlapping = printing_.exchange(true);
  {
    Lock lock(mutex_);
    if (overlapping) violation("finish_in_turn while another print call runs");
    note_printing_thread("finish_in_turn");
    const std::string name = step_name(step);
    if (step.kind != StepKind::FOLDER_DONE && cue_of(step).print_held) {
      prints_held_.insert(name);
      changed_.notify_all();
      // The wait lets go of the mutex, so other steps can still be performed and the test can call
      // release_print.
      if (!changed_.wait_for(lock, SAFETY_NET, [&] { return prints_released_.count(name) > 0; })) {
        violation("the print of " + name + " waited in vain");
      }
    }
    // An empty optional differs from every name, so an outcome with no step line at all is caught
    // too.
    if (progress_printed_for_ != name) violation("outcome of " + name + " without its progress just before");
    progress_printed_for_.reset();
    if (step.kind != StepKind::FOLDER_DONE && cue_of(step).fails_as_printed && step.status == OK) {
      // Emptying the report drops a converted page's success line, so the log shows just the
      // failure. made is left alone.
      step.report = {};
      step.report.add(failure_message(step.kind), reported_path(step), platform::Fault::OTHER);
      step.status = FAILED;
    }
    for (const ReportLine& line : step.report.lines) log_.push_back(format_line(line));
    // Taken after the cue above, so the noted status is the one the step leaves with.
    printed_.push_back({key_of(step), step.kind, step.status, step.made});
    if (step.kind != StepKind::FOLDER_DONE && cue_of(step).ends_failures_once_printed) failures_end_the_run_ = true;
    changed_.notify_all();
  }
  printing_.store(false);
  return true;
}

// Takes no lock itself: callers already hold mutex_, and locking a std::mutex twice in one thread
// is undefined.
void FakeStepWork::violation(std::string what) { violations_.push_back(std::move(what)); }

}  // namespace pagemigrate::testing
