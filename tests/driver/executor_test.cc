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
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/executor.h"
#include "driver/packed_step.h"
#include "platform/platform.h"
#include "tests/driver/fake_step_work.h"
#include "tests/driver/step_plan.h"

namespace pagemigrate::testing {
namespace {

using platform::Fault;
using Lines = std::vector<std::string>;
using Keys = std::vector<std::string>;

std::string numbered(std::string name, int number) { return name.append(std::to_string(number)); }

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

class Executors : public ::testing::TestWithParam<unsigned> {
 protected:
  // As the tool does first: the parallel run nudges its committer with the
  // stop's own signal, which would otherwise end this process.
  static void SetUpTestSuite() { platform::catch_interruptions(); }

  void TearDown() override {
    if (!checked_) expect_promises_kept();
    platform::set_interruption_requested(false);
  }

  unsigned jobs() const { return GetParam(); }
  // Only then can two steps overlap.
  bool side_by_side() const { return jobs() > 1; }

  FakeStepWork& work() { return *work_; }
  // For each case of a table: a fake of its own, and no stop left over.
  FakeStepWork& fresh_work() {
    platform::set_interruption_requested(false);
    work_ = std::make_unique<FakeStepWork>();
    checked_ = false;
    return *work_;
  }

  PlanRun run() {
    const std::unique_ptr<Executor> executor = executor_for(*work_, jobs());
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
    if (!step.progress_line.empty()) lines.push_back(step.progress_line);
    return joined(lines, outcome_lines(step, failed));
  }
  Lines progress_of(std::size_t index) const { return {plan_.step(index).progress_line}; }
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
  bool checked_ = false;
};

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

TEST_P(Executors, FailureThatCountsEndsTheRunInItsPlace) {
  const struct {
    std::string key;
    bool leaves_entry;
    Keys ends;
  } cases[] = {
      {"a/b/f2", false, {"a/b/", "a/", "/"}},
      {"a/p1.htm", true, {"a/", "/"}},
      {"a/b/", false, {"a/", "/"}},
      {"g20", false, {"a/b/", "a/", "c/", "/"}},
      {"g39.htm", true, {"a/b/", "a/", "c/", "/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    FakeStepWork& work = fresh_work();
    work.fail(c.key, Fault::OTHER, c.leaves_entry);
    const PlanRun outcome = run();
    const std::size_t k = at(c.key);
    EXPECT_EQ(outcome.status, FAILED);
    EXPECT_EQ(work.log(), joined(clean_log(0, k), lines_of(k, true)));
    std::set<std::string> made = made_by(0, k);
    if (c.leaves_entry) made.insert(c.key);
    EXPECT_EQ(work.tree(), made);
    EXPECT_EQ(work.ends(), c.ends);
    expect_promises_kept();
  }
}

TEST_P(Executors, WalkFailureCountsInItsPlace) {
  // A name refused, and a listing refused for want of handles, which the
  // walk has already tried again once the work in hand was done.
  for (const std::string entry : {"!a/x", "!a/*"}) {
    SCOPED_TRACE(entry);
    FakeStepWork& work = fresh_work();
    plan_ = Plan({"f0", "a/", entry, "b/", "b/f1", "g1", "g2"});
    const PlanRun outcome = run();
    const std::size_t k = at(entry);
    EXPECT_EQ(outcome.status, FAILED);
    EXPECT_EQ(outcome.stopped_at, std::optional<std::size_t>(k)) << "the walk is stopped at once";
    EXPECT_EQ(work.log(), joined(clean_log(0, k), lines_of(k, true)));
    EXPECT_EQ(work.tree(), made_by(0, k));
    EXPECT_EQ(work.ends(), (Keys{"a/", "/"}));
    expect_promises_kept();
  }
}

TEST_P(Executors, FailureOthersMayHaveCausedIsDoneAgainAloneAndGoesOn) {
  // Each fails only while another step is done; where steps are done side
  // by side it is made to meet one on its first try, and a step after it,
  // if any, is still busy when it fails, until the work in hand is stopped.
  const struct {
    std::string key;
    Fault fault;
    std::string met;
    std::string busy;
  } cases[] = {
      {"g20", Fault::NO_ROOM, "g10", "g22"},
      {"a/p1.htm", Fault::NAME_TAKEN, "g01", "a/b/f2"},
      {"c/", Fault::NO_HANDLES, "a/b/p2.htm", ""},  // made by the walk's own thread
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    FakeStepWork& work = fresh_work();
    work.fail_when_overlapped(c.key, c.fault);
    if (side_by_side()) {
      work.meet(c.key, c.met);
      if (!c.busy.empty()) work.keep_busy(c.busy, c.key);
    }
    const PlanRun outcome = run();
    EXPECT_EQ(outcome.status, OK);
    EXPECT_EQ(work.log(), clean_log());
    EXPECT_EQ(work.tree(), made_by(0, plan_.size()));
    const std::vector<bool> alone = work.performs_alone(c.key);
    EXPECT_EQ(alone, side_by_side() ? (std::vector<bool>{false, true}) : (std::vector<bool>{true}));
    expect_promises_kept();
  }
}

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

TEST_P(Executors, FailureOthersMayHaveCausedThatComesAgainCounts) {
  const struct {
    std::string key;
    Fault fault;
  } cases[] = {
      {"g20", Fault::NO_ROOM},
      {"a/b/", Fault::NAME_TAKEN},
      {"a/p1.htm", Fault::NO_HANDLES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    FakeStepWork& work = fresh_work();
    work.fail(c.key, c.fault);
    const PlanRun outcome = run();
    const std::size_t k = at(c.key);
    EXPECT_EQ(outcome.status, FAILED);
    EXPECT_EQ(work.log(), joined(clean_log(0, k), lines_of(k, true)));
    EXPECT_EQ(work.tree(), made_by(0, k));
    // Done once more where others were in hand, and the try that counts
    // was alone.
    const std::vector<bool> alone = work.performs_alone(c.key);
    EXPECT_EQ(alone.size(), side_by_side() ? 2u : 1u);
    EXPECT_TRUE(!alone.empty() && alone.back());
    expect_promises_kept();
  }
}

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
  // One step at a time, the held step's progress line went before it.
  EXPECT_EQ(log_at_stop, side_by_side() ? clean_log(0, k) : joined(clean_log(0, k), progress_of(k)));
  EXPECT_EQ(work().tree(), made_by(0, k));
  EXPECT_EQ(work().ends(), (Keys{"a/b/", "a/", "/"}));
}

TEST_P(Executors, StopAskedForFromInsideAStepLeavesOnlyWhatThePrintedStepsMade) {
  const struct {
    std::string key;
    bool cut_short;  // a copy or a page stops part-way; a folder is made whole
  } cases[] = {
      {"g20", true},
      {"a/b/p2.htm", true},
      {"c/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    FakeStepWork& work = fresh_work();
    work.raise_interruption_in(c.key);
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
    expect_promises_kept();
  }
}

// A log whose write of one step's line a stop breaks off, as a signal
// breaks off a write blocked on a reader that has stalled: the stop is
// asked for and nothing of that line, or any after it, is shown.
class LineBrokenOff final : public StepWork {
 public:
  LineBrokenOff(FakeStepWork& work, std::string key, StepKind kind) : work_(work), key_(std::move(key)), kind_(kind) {}

  bool broken() const { return broken_; }

  void perform(Step& step) override { work_.perform(step); }
  void undo(Step& step) override { work_.undo(step); }
  bool print_progress(const Step& step) override {
    return !breaks(step, !step.progress_line.empty()) && work_.print_progress(step);
  }
  bool print_outcome(const Step& step) override {
    return !breaks(step, !step.report.lines.empty()) && work_.print_outcome(step);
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
TEST_P(Executors, StepWhoseLineTheStopBrokeOffLeavesNothing) {
  const struct {
    std::string key;
    StepKind kind;
  } cases[] = {
      {"a/b/", StepKind::MAKE_FOLDER},
      {"a/b/f2", StepKind::COPY_FILE},
      {"a/b/p2.htm", StepKind::CONVERT_PAGE},
      {"a/b/", StepKind::FOLDER_DONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + (c.kind == StepKind::FOLDER_DONE ? " end" : ""));
    FakeStepWork& fake = fresh_work();
    if (c.kind == StepKind::FOLDER_DONE) fake.fail_end(c.key, Fault::OTHER);
    LineBrokenOff work(fake, c.key, c.kind);
    const std::unique_ptr<Executor> executor = executor_for(work, jobs());
    EXPECT_EQ(drive(*executor, plan_).status, INTERRUPTED);
    ASSERT_TRUE(work.broken()) << "no line of " << c.key << " was printed";
    const std::size_t k = c.kind == StepKind::FOLDER_DONE ? plan_.end_index_of(c.key) : at(c.key);
    EXPECT_EQ(fake.log(), clean_log(0, k));
    EXPECT_EQ(fake.tree(), made_by(0, k));
    expect_promises_kept();
  }
}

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
  const std::unique_ptr<Executor> executor = executor_for(work(), jobs());
  hand_over_all_but_the_top_end(*executor);
  EXPECT_EQ(executor->wait_until_printed(), Next::GO_ON);
  // What the walk waits for: the tree as those steps leave it.
  EXPECT_EQ(work().tree(), made_by(0, plan_.size()));
  EXPECT_EQ(call(*executor, plan_, plan_.size() - 1), Next::GO_ON);
  EXPECT_EQ(executor->finish(), OK);
  EXPECT_EQ(work().log(), clean_log());
}

// The committer prints a batch unlocked, out of the window: the walk's wait
// must also wait for that. The last copy's line is held back; the bounded
// wait only gives a wait that answers early the time to do so.
TEST_P(Executors, WaitUntilPrintedAnswersOnceEveryStepSoFarIsPrinted) {
  plan_forty_copies();
  if (side_by_side()) work().hold_print("f39");
  std::promise<std::size_t> printed_at_answer;
  std::future<void> walk = std::async(std::launch::async, [&] {
    const std::unique_ptr<Executor> executor = executor_for(work(), jobs());
    hand_over_all_but_the_top_end(*executor);
    EXPECT_EQ(executor->wait_until_printed(), Next::GO_ON);
    printed_at_answer.set_value(work().printed().size());
    EXPECT_EQ(call(*executor, plan_, plan_.size() - 1), Next::GO_ON);
    EXPECT_EQ(executor->finish(), OK);
  });
  std::future<std::size_t> answered = printed_at_answer.get_future();
  if (side_by_side()) {
    ASSERT_TRUE(work().wait_until_print_held("f39"));
    answered.wait_for(std::chrono::milliseconds(200));
    work().release_print("f39");
  }
  EXPECT_EQ(answered.get(), plan_.size() - 1);
  walk.get();
}

// The window is bounded by the memory its steps hold. With the first copy's
// line held, the steps done or handed over ahead of it fill the bound and
// the walk is kept waiting; a walk that nothing kept would hand over every
// step at once. The wait is only how long such a walk is given.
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
  std::atomic<std::size_t> handed_over{0};
  std::future<void> walk = std::async(std::launch::async, [&] {
    const std::unique_ptr<Executor> executor = executor_for(work(), jobs());
    for (std::size_t i = 0; i < plan_.size(); ++i, ++handed_over) {
      ASSERT_EQ(call(*executor, plan_, i), Next::GO_ON);
    }
    EXPECT_EQ(executor->finish(), OK);
  });
  ASSERT_TRUE(work().wait_until_print_held(first));
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (handed_over <= most_ahead && std::chrono::steady_clock::now() < given_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(handed_over, most_ahead);
  EXPECT_GT(work().tree().size(), jobs()) << "nothing was done ahead of the held line";
  work().release_print(first);
  walk.get();
  EXPECT_EQ(work().log(), clean_log());
}

INSTANTIATE_TEST_SUITE_P(Jobs, Executors, ::testing::Values(1u, 16u),
                         [](const ::testing::TestParamInfo<unsigned>& jobs) {
                           return "Jobs" + std::to_string(jobs.param);
                         });

}  // namespace
}  // namespace pagemigrate::testing
