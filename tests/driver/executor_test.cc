// Both executors driven with made-up steps, at one job and at sixteen: the
// log, the tree and the folders' ends must come out as a run of one step at
// a time leaves them, whatever fails, is redone or is stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/modes/step_line.h"
#include "driver/run/executors.h"
#include "driver/run/packed_step.h"
#include "driver/run/parallel_executor.h"
#include "platform/platform.h"
#include "tests/driver/fake_step_work.h"
#include "tests/driver/step_plan.h"
#include "tests/driver/test_run.h"

namespace pagemigrate::testing {
namespace {

using platform::Fault;
using Lines = std::vector<std::string>;
using Keys = std::vector<std::string>;

std::string numbered(std::string name, int number) { return name.append(std::to_string(number)); }

// Only a test that is already failing waits this long.
constexpr std::chrono::seconds SAFETY_NET{30};

// Whether what is awaited comes, looked for now and then: false only once
// the safety net is reached.
template <typename Awaited>
bool eventually(Awaited awaited) {
  const auto given_up = std::chrono::steady_clock::now() + SAFETY_NET;
  while (!awaited()) {
    if (std::chrono::steady_clock::now() > given_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Two nested folders with a copy and a page each, an empty folder, then
// more copies and pages at the top than one hand-over takes, to keep
// sixteen workers busy.
std::vector<std::string> site_entries() {
  std::vector<std::string> entries = {"a/", "a/f1", "a/p1.htm", "a/b/", "a/b/f2", "a/b/p2.htm", "c/"};
  for (int i = 0; i < 40; ++i) {
    const std::string name = numbered(i < 10 ? "g0" : "g", i);
    entries.push_back(i % 4 == 3 ? name + ".htm" : name);
  }
  return entries;
}

Lines joined(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// What every test of the executors shares: a plan, a fake of its own, and
// the promises every run keeps, checked at the end if the test did not.
class ExecutorTest : public ::testing::Test {
 protected:
  // As the tool does first: the parallel run nudges its committer with the
  // stop's own signal, which would otherwise end this process.
  static void SetUpTestSuite() { platform::catch_interruptions(); }

  void TearDown() override {
    if (!checked_) expect_promises_kept();
    platform::set_interruption_requested(false);
  }

  virtual unsigned jobs() const = 0;
  // Only then can two steps overlap.
  bool side_by_side() const { return jobs() > 1; }

  FakeStepWork& work() { return *work_; }

  // For a test that must see the walk kept waiting for the window: the pool
  // tells it so.
  std::unique_ptr<Executor> executor_telling_waits(std::atomic<bool>& kept_waiting) {
    if (!side_by_side()) return executor_for(work(), jobs(), run_.context());
    return parallel_executor(work(), jobs(), run_.context(),
                             {.stop_poll = STOP_POLL, .walk_kept_waiting = [&kept_waiting] { kept_waiting = true; }});
  }

  PlanRun run() {
    const std::unique_ptr<Executor> executor = executor_for(*work_, jobs(), run_.context());
    return drive(*executor, plan_);
  }
  // On a walk thread of its own, for a test that acts while a step is held.
  std::future<PlanRun> start() {
    return std::async(std::launch::async, [this] { return run(); });
  }

  std::size_t at(const std::string& key) const { return plan_.index_of(key); }

  Lines lines_of(std::size_t index, bool failed) const {
    const Step step = plan_.step(index);
    Lines lines;
    if (std::string line = step_line_of(step); !line.empty()) lines.push_back(std::move(line));
    return joined(lines, outcome_lines(step, failed));
  }
  Lines progress_of(std::size_t index) const { return {step_line_of(plan_.step(index))}; }
  // The planned calls [first, last) as they print when they go well.
  Lines clean_log(std::size_t first, std::size_t last) const {
    Lines log;
    for (std::size_t i = first; i < last; ++i) log = joined(std::move(log), lines_of(i, false));
    return log;
  }
  Lines clean_log() const { return clean_log(0, plan_.size()); }
  // Every planned call, those named failing.
  Lines log_failing(const std::set<std::string>& failing) const {
    Lines log;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
      const Planned& planned = plan_.calls()[i];
      const bool failed = failing.count(planned.key) > 0 || planned.kind == StepKind::WALK_FAILURE;
      log = joined(std::move(log), lines_of(i, failed));
    }
    return log;
  }
  std::set<std::string> made_by(std::size_t first, std::size_t last) const {
    std::set<std::string> made;
    for (std::size_t i = first; i < last; ++i) {
      const Planned& planned = plan_.calls()[i];
      const bool makes = planned.kind == StepKind::COPY_FILE || planned.kind == StepKind::CONVERT_PAGE ||
                         (planned.kind == StepKind::MAKE_FOLDER && planned.key != TOP_KEY);
      if (makes) made.insert(planned.key);
    }
    return made;
  }
  void plan_forty_copies() {
    std::vector<std::string> entries;
    for (int i = 0; i < 40; ++i) entries.push_back(numbered("f", i));
    plan_ = Plan(entries);
  }
  // Every call of the plan but the top folder's end.
  void hand_over_all_but_the_top_end(Executor& executor) {
    for (std::size_t i = 0; i + 1 < plan_.size(); ++i) ASSERT_EQ(call(executor, plan_, i), Next::GO_ON);
  }
  Keys printed_keys() const {
    Keys keys;
    for (const PrintedStep& printed : work_->printed()) keys.push_back(printed.key);
    return keys;
  }

  // What every run promises, whatever happened in it: no breach the fake
  // saw, a tree that holds just what the log shows made, and every folder
  // whose start was printed ended once, those not ended in place innermost
  // first.
  void expect_promises_kept() {
    checked_ = true;
    EXPECT_EQ(work_->violations(), Lines{});
    std::set<std::string> shown_made;
    std::set<std::string> started;
    std::set<std::string> ended_in_place;
    for (const PrintedStep& printed : work_->printed()) {
      if (printed.made) shown_made.insert(printed.key);
      if (printed.kind == StepKind::MAKE_FOLDER && printed.status == OK) started.insert(printed.key);
      if (printed.kind == StepKind::FOLDER_DONE) ended_in_place.insert(printed.key);
    }
    EXPECT_EQ(work_->tree(), shown_made) << "the tree against what the log shows made";
    const Keys ends = work_->ends();
    for (const std::string& folder : started) {
      EXPECT_EQ(std::count(ends.begin(), ends.end(), folder), 1) << "ends of " << folder;
    }
    Keys ended_late;
    for (const std::string& folder : ends) {
      if (ended_in_place.count(folder) == 0) ended_late.push_back(folder);
    }
    for (std::size_t i = 1; i < ended_late.size(); ++i) {
      EXPECT_GT(folder_depth(ended_late[i - 1]), folder_depth(ended_late[i])) << "ended at the early end: " << i;
    }
  }

  Plan plan_{site_entries()};
  std::unique_ptr<FakeStepWork> work_ = std::make_unique<FakeStepWork>();
  TestRun run_;
  bool checked_ = false;
};

const auto JOB_COUNTS = ::testing::Values(1u, 16u);

std::string jobs_name(unsigned jobs) { return "Jobs" + std::to_string(jobs); }

class Executors : public ExecutorTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  unsigned jobs() const override { return GetParam(); }
};

// A table's row at each job count, so that each can be run alone: a row
// type has a name, which the case is called by.
template <typename Row>
class ExecutorRows : public ExecutorTest, public ::testing::WithParamInterface<std::tuple<unsigned, Row>> {
 protected:
  unsigned jobs() const override { return std::get<0>(this->GetParam()); }
  const Row& row() const { return std::get<1>(this->GetParam()); }
};

template <typename Row>
std::string row_name(const ::testing::TestParamInfo<std::tuple<unsigned, Row>>& info) {
  return jobs_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

TEST_P(Executors, CleanRunPrintsEveryStepInWalkOrder) {
  const PlanRun outcome = run();
  EXPECT_EQ(outcome.status, OK);
  EXPECT_FALSE(outcome.stopped_at.has_value());
  EXPECT_EQ(work().log(), clean_log());
  EXPECT_EQ(work().tree(), made_by(0, plan_.size()));
  Keys walk_order;
  for (const Planned& planned : plan_.calls()) walk_order.push_back(planned.key);
  EXPECT_EQ(printed_keys(), walk_order);
  EXPECT_EQ(work().ends(), (Keys{"a/b/", "a/", "c/", "/"}));
  // Nothing is done ahead of the log at one job; the pool, the committer
  // and the walk's own folders at most.
  EXPECT_LE(work().most_in_flight(), side_by_side() ? jobs() + 2 : 1);
}

struct CountingFailure {
  std::string name;
  std::string key;
  bool leaves_entry;
  Keys ends;
};
std::ostream& operator<<(std::ostream& out, const CountingFailure& row) { return out << row.name; }

class FailureThatCounts : public ExecutorRows<CountingFailure> {};

TEST_P(FailureThatCounts, EndsTheRunInItsPlace) {
  const CountingFailure& c = row();
  work().fail(c.key, Fault::OTHER, c.leaves_entry);
  const PlanRun outcome = run();
  const std::size_t k = at(c.key);
  EXPECT_EQ(outcome.status, FAILED);
  EXPECT_EQ(work().log(), joined(clean_log(0, k), lines_of(k, true)));
  std::set<std::string> made = made_by(0, k);
  if (c.leaves_entry) made.insert(c.key);
  EXPECT_EQ(work().tree(), made);
  EXPECT_EQ(work().ends(), c.ends);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureThatCounts,
    ::testing::Combine(JOB_COUNTS,
                       ::testing::Values(CountingFailure{"CopyTwoDeep", "a/b/f2", false, {"a/b/", "a/", "/"}},
                                         CountingFailure{"PageLeftInPart", "a/p1.htm", true, {"a/", "/"}},
                                         CountingFailure{"Folder", "a/b/", false, {"a/", "/"}},
                                         CountingFailure{"CopyAtTheTop", "g20", false, {"a/b/", "a/", "c/", "/"}},
                                         CountingFailure{
                                             "LastPageLeftInPart", "g39.htm", true, {"a/b/", "a/", "c/", "/"}})),
    row_name<CountingFailure>);

class FailureMetAsPrinted : public ExecutorRows<CountingFailure> {};

// Nothing after it is printed, and what was done ahead of it is taken back,
// at every job count alike.
TEST_P(FailureMetAsPrinted, EndsTheRunInItsPlace) {
  const CountingFailure& c = row();
  work().fail_as_printed(c.key);
  const PlanRun outcome = run();
  const std::size_t k = at(c.key);
  EXPECT_EQ(outcome.status, FAILED);
  EXPECT_EQ(work().log(), joined(clean_log(0, k), lines_of(k, true)));
  EXPECT_EQ(work().tree(), made_by(0, k + 1));
  EXPECT_EQ(work().ends(), c.ends);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureMetAsPrinted,
    ::testing::Combine(JOB_COUNTS,
                       ::testing::Values(CountingFailure{"Copy", "a/b/f2", false, {"a/b/", "a/", "/"}},
                                         CountingFailure{"Page", "a/p1.htm", false, {"a/", "/"}},
                                         CountingFailure{"Folder", "a/b/", false, {"a/", "/"}},
                                         CountingFailure{"Last", "g39.htm", false, {"a/b/", "a/", "c/", "/"}})),
    row_name<CountingFailure>);

// A name refused, and a listing refused for want of handles, which the
// walk has already tried again once the work in hand was done.
struct WalkFailure {
  std::string name;
  std::string entry;
};
std::ostream& operator<<(std::ostream& out, const WalkFailure& row) { return out << row.name; }

class WalkFailures : public ExecutorRows<WalkFailure> {};

TEST_P(WalkFailures, CountInTheirPlace) {
  const std::string& entry = row().entry;
  plan_ = Plan({"f0", "a/", entry, "b/", "b/f1", "g1", "g2"});
  const PlanRun outcome = run();
  const std::size_t k = at(entry);
  EXPECT_EQ(outcome.status, FAILED);
  EXPECT_EQ(outcome.stopped_at, std::optional<std::size_t>(k)) << "the walk is stopped at once";
  EXPECT_EQ(work().log(), joined(clean_log(0, k), lines_of(k, true)));
  EXPECT_EQ(work().tree(), made_by(0, k));
  EXPECT_EQ(work().ends(), (Keys{"a/", "/"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkFailures,
                         ::testing::Combine(JOB_COUNTS, ::testing::Values(WalkFailure{"NameRefused", "!a/x"},
                                                                          WalkFailure{"ListingOutOfHandles", "!a/*"})),
                         row_name<WalkFailure>);

// Each fails only while another step is done; where steps are done side by
// side it is made to meet one on its first try, and a step after it, if
// any, is still busy when it fails, until the work in hand is stopped.
struct PassingFailure {
  std::string name;
  std::string key;
  Fault fault;
  std::string met;
  std::string busy;
};
std::ostream& operator<<(std::ostream& out, const PassingFailure& row) { return out << row.name; }

class FailureOthersMayHaveCaused : public ExecutorRows<PassingFailure> {};

TEST_P(FailureOthersMayHaveCaused, IsDoneAgainAloneAndGoesOn) {
  const PassingFailure& c = row();
  work().fail_when_overlapped(c.key, c.fault);
  if (side_by_side()) {
    work().meet(c.key, c.met);
    if (!c.busy.empty()) work().keep_busy(c.busy, c.key);
  }
  const PlanRun outcome = run();
  EXPECT_EQ(outcome.status, OK);
  EXPECT_EQ(work().log(), clean_log());
  EXPECT_EQ(work().tree(), made_by(0, plan_.size()));
  const std::vector<bool> alone = work().performs_alone(c.key);
  EXPECT_EQ(alone, side_by_side() ? (std::vector<bool>{false, true}) : (std::vector<bool>{true}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureOthersMayHaveCaused,
    ::testing::Combine(
        JOB_COUNTS,
        ::testing::Values(PassingFailure{"NoRoomForACopy", "g20", Fault::NO_ROOM, "g10", "g22"},
                          PassingFailure{"NameTakenByAPage", "a/p1.htm", Fault::NAME_TAKEN, "g01", "a/b/f2"},
                          // made by the walk's own thread
                          PassingFailure{"NoHandlesForAFolder", "c/", Fault::NO_HANDLES, "a/b/p2.htm", ""})),
    row_name<PassingFailure>);

// A step redone alone that a stop cuts short is taken back with the rest,
// never printed as the run's failure.
TEST_P(Executors, RedoAloneCutShortByAStopIsNeverPrinted) {
  if (!side_by_side()) GTEST_SKIP() << "one job does every step alone the first time";
  work().fail_when_overlapped("g20", Fault::NO_HANDLES);
  work().meet("g20", "g10");
  work().raise_interruption_when_redone("g20");
  const PlanRun outcome = run();
  EXPECT_EQ(outcome.status, INTERRUPTED);
  EXPECT_EQ(work().performs_alone("g20"), (std::vector<bool>{false, true}));
  const Keys printed = printed_keys();
  EXPECT_LT(printed.size(), at("g20") + 1) << "g20 was printed";
  expect_promises_kept();
}

struct RecurringFailure {
  std::string name;
  std::string key;
  Fault fault;
};
std::ostream& operator<<(std::ostream& out, const RecurringFailure& row) { return out << row.name; }

class FailureOthersMayHaveCausedThatComesAgain : public ExecutorRows<RecurringFailure> {};

TEST_P(FailureOthersMayHaveCausedThatComesAgain, Counts) {
  const RecurringFailure& c = row();
  work().fail(c.key, c.fault);
  const PlanRun outcome = run();
  const std::size_t k = at(c.key);
  EXPECT_EQ(outcome.status, FAILED);
  EXPECT_EQ(work().log(), joined(clean_log(0, k), lines_of(k, true)));
  EXPECT_EQ(work().tree(), made_by(0, k));
  // Done once more where others were in hand, and the try that counts was
  // alone.
  const std::vector<bool> alone = work().performs_alone(c.key);
  EXPECT_EQ(alone.size(), side_by_side() ? 2u : 1u);
  EXPECT_TRUE(!alone.empty() && alone.back());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureOthersMayHaveCausedThatComesAgain,
    ::testing::Combine(JOB_COUNTS,
                       ::testing::Values(RecurringFailure{"NoRoomForACopy", "g20", Fault::NO_ROOM},
                                         RecurringFailure{"NameTakenByAFolder", "a/b/", Fault::NAME_TAKEN},
                                         RecurringFailure{"NoHandlesForAPage", "a/p1.htm", Fault::NO_HANDLES})),
    row_name<RecurringFailure>);

TEST_P(Executors, WhereFailuresDoNotEndTheRunTheyArePrintedInPlace) {
  std::vector<std::string> entries = site_entries();
  entries.insert(entries.begin() + 3, "!a/q");
  plan_ = Plan(entries);
  work().set_failures_end_the_run(false);
  work().fail("a/f1", Fault::OTHER);
  work().fail("g10", Fault::OTHER);
  work().fail("g20", Fault::NO_ROOM);
  work().fail("a/b/p2.htm", Fault::NAME_TAKEN);
  // Not a failure once done alone, so never printed as one.
  work().fail_when_overlapped("g30", Fault::NO_HANDLES);
  if (side_by_side()) work().meet("g30", "g25");
  const PlanRun outcome = run();
  EXPECT_EQ(outcome.status, OK);
  EXPECT_FALSE(outcome.stopped_at.has_value());
  EXPECT_EQ(work().log(), log_failing({"a/f1", "g10", "g20", "a/b/p2.htm"}));
  std::set<std::string> made = made_by(0, plan_.size());
  for (const std::string key : {"a/f1", "g10", "g20", "a/b/p2.htm"}) made.erase(key);
  EXPECT_EQ(work().tree(), made);
  EXPECT_EQ(work().ends(), (Keys{"a/b/", "a/", "c/", "/"}));
}

// A mode may come to end the run at a failure part-way, as the verify does
// once out of handles: every job count asks it after each step's lines, so
// the failure printed in place before goes on and the one that brings the
// change, or any after it, ends the run there.
class FailureOnceTheModeEndsTheRun : public ExecutorRows<CountingFailure> {};

TEST_P(FailureOnceTheModeEndsTheRun, EndsItInItsPlace) {
  const CountingFailure& c = row();
  work().set_failures_end_the_run(false);
  work().fail("a/f1", Fault::OTHER);
  work().end_failures_once_printed(c.key == "a/f1" ? "a/f1" : "a/p1.htm");
  if (c.key != "a/f1") work().fail(c.key, Fault::OTHER);
  const PlanRun outcome = run();
  const std::size_t first = at("a/f1");
  const std::size_t k = at(c.key);
  EXPECT_EQ(outcome.status, FAILED);
  Lines log = joined(clean_log(0, first), lines_of(first, true));
  if (k > first) log = joined(joined(std::move(log), clean_log(first + 1, k)), lines_of(k, true));
  EXPECT_EQ(work().log(), log);
  std::set<std::string> made = made_by(0, k);
  made.erase("a/f1");
  EXPECT_EQ(work().tree(), made);
  EXPECT_EQ(work().ends(), c.ends);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureOnceTheModeEndsTheRun,
    ::testing::Combine(JOB_COUNTS,
                       ::testing::Values(CountingFailure{"TheFailureThatBringsIt", "a/f1", false, {"a/", "/"}},
                                         CountingFailure{"AFailureAfter", "g20", false, {"a/b/", "a/", "c/", "/"}})),
    row_name<CountingFailure>);

TEST_P(Executors, StopAskedForWhileAStepIsHeldPrintsNothingMore) {
  const std::string held = "a/b/f2";
  const std::size_t k = at(held);
  work().hold(held);
  std::future<PlanRun> running = start();
  ASSERT_TRUE(work().wait_until_begun(held));
  ASSERT_TRUE(work().wait_until_outcomes_printed(k));
  const Lines log_at_stop = work().log();
  platform::set_interruption_requested(true);
  work().release(held);
  const PlanRun outcome = running.get();
  EXPECT_EQ(outcome.status, INTERRUPTED);
  EXPECT_EQ(work().log(), log_at_stop);
  // One step at a time, the held step's step line went before it.
  EXPECT_EQ(log_at_stop, side_by_side() ? clean_log(0, k) : joined(clean_log(0, k), progress_of(k)));
  EXPECT_EQ(work().tree(), made_by(0, k));
  EXPECT_EQ(work().ends(), (Keys{"a/b/", "a/", "/"}));
}

struct StopInside {
  std::string name;
  std::string key;
  bool cut_short;  // a copy or a page stops part-way; a folder is made whole
};
std::ostream& operator<<(std::ostream& out, const StopInside& row) { return out << row.name; }

class StopAskedForFromInsideAStep : public ExecutorRows<StopInside> {};

TEST_P(StopAskedForFromInsideAStep, LeavesOnlyWhatThePrintedStepsMade) {
  const StopInside& c = row();
  work().raise_interruption_in(c.key);
  const PlanRun outcome = run();
  EXPECT_EQ(outcome.status, INTERRUPTED);
  // What was printed is the walk's order from its start, with no entry
  // after the stop; the stopped step itself only if it was done whole.
  const Keys printed = printed_keys();
  const std::size_t k = at(c.key);
  for (std::size_t i = 0; i < printed.size(); ++i) {
    ASSERT_EQ(printed[i], plan_.calls()[i].key) << "printed out of walk order at " << i;
    if (i > k) {
      EXPECT_EQ(plan_.calls()[i].call, PlannedCall::CLOSE_FOLDER) << printed[i] << " after the stop";
    }
  }
  if (c.cut_short) {
    EXPECT_LE(printed.size(), k);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StopAskedForFromInsideAStep,
                         ::testing::Combine(JOB_COUNTS, ::testing::Values(StopInside{"Copy", "g20", true},
                                                                          StopInside{"Page", "a/b/p2.htm", true},
                                                                          StopInside{"Folder", "c/", false})),
                         row_name<StopInside>);

// A log whose write of one step's line a stop breaks off, as a signal
// breaks off a write blocked on a reader that has stalled: the stop is
// asked for and nothing of that line, or any after it, is shown.
class LineBrokenOff final : public StepWork {
 public:
  LineBrokenOff(FakeStepWork& work, std::string key, StepKind kind) : work_(work), key_(std::move(key)), kind_(kind) {}

  bool broken() const { return broken_; }

  void perform(Step& step, const platform::WorkControl& control) override { work_.perform(step, control); }
  void undo(Step& step) override { work_.undo(step); }
  bool print_step_line(const Step& step) override {
    return !breaks(step, !step_line_of(step).empty()) && work_.print_step_line(step);
  }
  bool finish_in_turn(Step& step) override {
    return !breaks(step, !step.report.lines.empty()) && work_.finish_in_turn(step);
  }
  bool failures_end_the_run() const override { return work_.failures_end_the_run(); }

 private:
  bool breaks(const Step& step, bool has_line) {
    if (!broken_ && has_line && step.kind == kind_ && key_of(step) == key_) {
      broken_ = true;
      platform::set_interruption_requested(true);
    }
    return broken_;
  }

  FakeStepWork& work_;
  std::string key_;
  StepKind kind_;
  bool broken_ = false;
};

// A folder's or a copy's line comes before its work, which is then never
// begun; a page's comes after, and the page is taken back. A folder's end
// whose failure the stop left unshown has been done all the same, once.
struct BrokenLine {
  std::string name;
  std::string key;
  StepKind kind;
};
std::ostream& operator<<(std::ostream& out, const BrokenLine& row) { return out << row.name; }

class StepWhoseLineTheStopBrokeOff : public ExecutorRows<BrokenLine> {};

TEST_P(StepWhoseLineTheStopBrokeOff, LeavesNothing) {
  const BrokenLine& c = row();
  if (c.kind == StepKind::FOLDER_DONE) work().fail_end(c.key, Fault::OTHER);
  LineBrokenOff breaking(work(), c.key, c.kind);
  const std::unique_ptr<Executor> executor = executor_for(breaking, jobs(), run_.context());
  EXPECT_EQ(drive(*executor, plan_).status, INTERRUPTED);
  ASSERT_TRUE(breaking.broken()) << "no line of " << c.key << " was printed";
  const std::size_t k = c.kind == StepKind::FOLDER_DONE ? plan_.end_index_of(c.key) : at(c.key);
  EXPECT_EQ(work().log(), clean_log(0, k));
  EXPECT_EQ(work().tree(), made_by(0, k));
}

INSTANTIATE_TEST_SUITE_P(Cases, StepWhoseLineTheStopBrokeOff,
                         ::testing::Combine(JOB_COUNTS,
                                            ::testing::Values(BrokenLine{"FolderStart", "a/b/", StepKind::MAKE_FOLDER},
                                                              BrokenLine{"Copy", "a/b/f2", StepKind::COPY_FILE},
                                                              BrokenLine{"Page", "a/b/p2.htm", StepKind::CONVERT_PAGE},
                                                              BrokenLine{"FolderEnd", "a/b/", StepKind::FOLDER_DONE})),
                         row_name<BrokenLine>);

// A folder's end that fails and counts is printed as the run's failure; it
// is not done once more among the open folders' ends.
TEST_P(Executors, FailedFolderEndIsDoneOnce) {
  work().fail_end("a/b/", Fault::OTHER);
  const PlanRun outcome = run();
  const std::size_t k = plan_.end_index_of("a/b/");
  EXPECT_EQ(outcome.status, FAILED);
  EXPECT_EQ(work().log(), joined(clean_log(0, k), lines_of(k, true)));
  EXPECT_EQ(work().ends(), (Keys{"a/b/", "a/", "/"}));
}

// A folder's end is done by the committer in its turn, while workers may be
// busy with what follows: a failure others may have caused there is done
// again alone before it counts.
TEST_P(Executors, FolderEndFailingBesideOtherWorkIsDoneAgainAlone) {
  if (!side_by_side()) GTEST_SKIP() << "one job does every step alone";
  work().fail_end_when_meeting("a/", Fault::NO_HANDLES, "g05");
  const PlanRun outcome = run();
  EXPECT_EQ(outcome.status, OK);
  EXPECT_EQ(work().log(), clean_log());
  EXPECT_EQ(work().performs_alone("end a/"), (std::vector<bool>{false, true}));
}

// Where failures do not end the run, the walk goes on past a folder it
// could not make and closes it: that end must not stand for its parent's,
// which is still due at an early end.
TEST_P(Executors, FolderNotMadeLeavesItsParentsEndDue) {
  plan_ = Plan({"a/", "a/b/", "a/f1", "g1"});
  work().set_failures_end_the_run(false);
  work().fail("a/b/", Fault::OTHER);
  work().hold("a/f1");
  std::future<PlanRun> running = start();
  ASSERT_TRUE(work().wait_until_begun("a/f1"));
  ASSERT_TRUE(work().wait_until_outcomes_printed(at("a/f1")));
  platform::set_interruption_requested(true);
  work().release("a/f1");
  EXPECT_EQ(running.get().status, INTERRUPTED);
  EXPECT_EQ(work().ends(), (Keys{"a/b/", "a/", "/"}));
}

TEST_P(Executors, WaitUntilPrintedAnswersOnceEveryStepSoFarIsDone) {
  plan_forty_copies();
  const std::unique_ptr<Executor> executor = executor_for(work(), jobs(), run_.context());
  hand_over_all_but_the_top_end(*executor);
  EXPECT_EQ(executor->wait_until_printed(), Next::GO_ON);
  // What the walk waits for: the tree as those steps leave it.
  EXPECT_EQ(work().tree(), made_by(0, plan_.size()));
  EXPECT_EQ(call(*executor, plan_, plan_.size() - 1), Next::GO_ON);
  EXPECT_EQ(executor->finish(), OK);
  EXPECT_EQ(work().log(), clean_log());
}

// The committer prints a batch unlocked, out of the window: the walk's wait
// must also wait for that. The last copy's line is held back until the walk
// has answered, which is too early, or is kept waiting.
TEST_P(Executors, WaitUntilPrintedAnswersOnceEveryStepSoFarIsPrinted) {
  plan_forty_copies();
  if (side_by_side()) work().hold_print("f39");
  std::atomic<bool> walk_kept_waiting{false};
  std::atomic<bool> answered{false};
  std::promise<std::size_t> printed_at_answer;
  std::future<void> walk = std::async(std::launch::async, [&] {
    const std::unique_ptr<Executor> executor = executor_telling_waits(walk_kept_waiting);
    hand_over_all_but_the_top_end(*executor);
    EXPECT_EQ(executor->wait_until_printed(), Next::GO_ON);
    printed_at_answer.set_value(work().printed().size());
    answered = true;
    EXPECT_EQ(call(*executor, plan_, plan_.size() - 1), Next::GO_ON);
    EXPECT_EQ(executor->finish(), OK);
  });
  std::future<std::size_t> printed = printed_at_answer.get_future();
  if (side_by_side()) {
    ASSERT_TRUE(work().wait_until_print_held("f39"));
    // Only the walk's wait hands f39 over, so the walk is in it: it answers,
    // too early, or is kept waiting. Any wait after that follows its answer.
    EXPECT_TRUE(eventually([&] { return answered || walk_kept_waiting; })) << "the walk neither answered nor waited";
    work().release_print("f39");
  }
  EXPECT_EQ(printed.get(), plan_.size() - 1);
  walk.get();
}

// The window is bounded by the memory its steps hold. With the first copy's
// line held, the steps done or handed over ahead of it fill the bound and
// the walk is kept waiting; a walk that nothing kept would hand over every
// step and wait only at its finish.
TEST_P(Executors, WorkAheadOfAHeldLineStaysWithinItsBound) {
  if (!side_by_side()) GTEST_SKIP() << "one step at a time does nothing ahead";
  // Long names, so that fewer steps fill the bound. Each step holds at
  // least its packed form and its name.
  const std::string name(100, 'n');
  const std::size_t most_ahead = WORK_AHEAD_BYTES / (sizeof(PackedStep) + name.size()) + STEPS_HANDED_OVER_AT_ONCE;
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < 2 * most_ahead; ++i) entries.push_back(name + std::to_string(i));
  plan_ = Plan(entries);
  const std::string first = plan_.calls()[1].key;
  work().hold_print(first);
  std::atomic<bool> walk_kept_waiting{false};
  std::atomic<std::size_t> handed_over{0};
  std::future<void> walk = std::async(std::launch::async, [&] {
    const std::unique_ptr<Executor> executor = executor_telling_waits(walk_kept_waiting);
    for (std::size_t i = 0; i < plan_.size(); ++i, ++handed_over) {
      ASSERT_EQ(call(*executor, plan_, i), Next::GO_ON);
    }
    EXPECT_EQ(executor->finish(), OK);
  });
  ASSERT_TRUE(work().wait_until_print_held(first));
  EXPECT_TRUE(eventually([&] { return walk_kept_waiting.load(); })) << "the walk was never kept waiting";
  EXPECT_LE(handed_over, most_ahead);
  EXPECT_TRUE(eventually([&] { return work().tree().size() > jobs(); })) << "nothing was done ahead of the held line";
  work().release_print(first);
  walk.get();
  EXPECT_EQ(work().log(), clean_log());
}

INSTANTIATE_TEST_SUITE_P(Jobs, Executors, JOB_COUNTS,
                         [](const ::testing::TestParamInfo<unsigned>& jobs) { return jobs_name(jobs.param); });

}  // namespace
}  // namespace pagemigrate::testing
