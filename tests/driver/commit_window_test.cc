// The parallel run's decisions, with no thread and no wait: each row hands
// steps over, plays what the workers and the walk do, and lets a committer
// that does what the window answers run until it has nothing to do. What
// comes out is the trace of the decisions: what was taken, printed, done
// alone and undone, in order.
#include "driver/run/commit_window.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/steps/executor.h"
#include "driver/steps/step.h"

namespace pagemigrate {
namespace {

// How a step comes out of its work: "ok"; "fail", a failure of its own;
// "full", one that other work may have caused (no room); "cut", broken off
// by a stop.
using Outcome = std::string;

// One record for each folder, as the walk makes them.
std::shared_ptr<const StepFolder> folder_named(const std::string& folder) {
  // The map lives as long as the process, so a folder named in several rows has one record for all
  // of them.
  static std::map<std::string, std::shared_ptr<const StepFolder>> made;
  auto& record = made[folder];
  if (!record) record = step_folder("s\\" + folder, "d\\" + folder);
  return record;
}

// Steps are named "folder/name": "f/a" a copy in f, "f/end" the end of
// folder f, "walk" a failure the walk met.
Step step_named(const std::string& name) {
  // Tested before the name is split. With no slash, find gives npos and npos + 1 wraps to 0, so
  // "walk" would otherwise become a copy step whose folder and leaf are both "walk".
  if (name == "walk") {
    Report report;
    report.add(MessageId::FOLDER_ACCESS_FAILED, "s\\x\\*");
    return walk_failure(std::move(report));
  }
  const std::string folder = name.substr(0, name.find('/'));
  // The ending "/end" is kept for folder ends, so a row cannot name a copied file "end".
  if (name.ends_with("/end")) return folder_done_step("s\\" + folder, "d\\" + folder, false, {});
  const std::string leaf = name.substr(name.find('/') + 1);
  return copy_step("s\\" + folder + "\\" + leaf, "d\\" + folder + "\\" + leaf, folder_named(folder));
}

// A word other than "ok" and "cut" plays as a failure, and "full" alone gives it the fault
// NO_ROOM, so a misspelt outcome behaves as "fail". A failure or a cut leaves step.made as it was:
// a step done "ok" that then fails in its print still counts as made.
void give_outcome(Step& step, const Outcome& outcome) {
  if (outcome == "ok") {
    step.status = OK;
    step.made = true;
  } else if (outcome == "cut") {
    step.status = INTERRUPTED;
  } else {
    step.status = FAILED;
    step.report.add(MessageId::FILE_COPY_FAILED, step.source_path,
                    outcome == "full" ? platform::Fault::NO_ROOM : platform::Fault::OTHER);
  }
}

// Turns a step back into the name a row uses, from its destination path. The first two characters
// are the root "d\": in "d\f\a" the next backslash is at 3, so the folder is "f", the leaf starts
// at 4, and the name is "f/a". A folder's own step has the path "d\f" and is told apart by its
// kind. This holds for folders one level deep, which is what the rows use.
std::string name_of(const Step& step) {
  if (step.kind == StepKind::WALK_FAILURE) return "walk";
  const std::string& path = step.destination_path;
  const std::size_t folder_end = path.find('\\', 2);
  const std::string folder = path.substr(2, folder_end - 2);
  if (step.kind == StepKind::FOLDER_DONE) return path.substr(2) + "/end";
  if (step.kind == StepKind::MAKE_FOLDER) return path.substr(2) + "/start";
  return folder + "/" + path.substr(folder_end + 1);
}

// What the walk, the workers and the stop do to the window.
struct Event {
  enum Op {
    HAND_OVER,    // the walk hands steps over
    WALK_FOLDER,  // the walk makes a folder itself, with this outcome
    ROOM_FOR,     // the walk asks for room for this many bytes
    TAKE,         // a worker takes a run, known from then on by its number
    END_RUN,      // a run ends, its first steps done with these outcomes
    COMMIT,       // the committer goes as far as it can
    COMMIT_ONE,   // the committer takes one decision
    STOP_ASKED,   // a stop: the committer stops where it is
    WALK_OVER,
    FAILURES_END_THE_RUN,  // the mode comes to end the run at a failure, as the verify out of handles
  };
  Op op;
  // Step names for HAND_OVER, a folder and then its outcome for WALK_FOLDER, and outcomes in step
  // order for END_RUN. The run number goes with TAKE and END_RUN, and the byte count with
  // ROOM_FOR.
  std::vector<std::string> words{};
  int run = 0;
  std::size_t bytes = 0;
};

Event hand(std::vector<std::string> steps) { return {Event::HAND_OVER, std::move(steps)}; }
Event walk_folder(const std::string& folder, const Outcome& outcome) { return {Event::WALK_FOLDER, {folder, outcome}}; }
Event room_for(std::size_t bytes) { return {Event::ROOM_FOR, {}, 0, bytes}; }
Event take(int run) { return {Event::TAKE, {}, run}; }
// Fewer outcomes than the run has steps means the run was cut short. More than it has would index
// past its slots.
Event end(int run, std::vector<Outcome> outcomes) { return {Event::END_RUN, std::move(outcomes), run}; }
// These constants stand above ROWS because the rows copy them, and objects at namespace scope in
// one file are initialized in the order they are defined.
const Event COMMIT{Event::COMMIT};
const Event COMMIT_ONE{Event::COMMIT_ONE};
const Event STOP_ASKED{Event::STOP_ASKED};
const Event WALK_OVER{Event::WALK_OVER};
const Event FAILURES_END_THE_RUN{Event::FAILURES_END_THE_RUN};

// The rows use designated initializers, which C++ accepts only in the order of declaration, so a
// field moved here must move in the rows too.
struct Row {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  bool failures_end_the_run = true;
  std::vector<Event> events;
  // How steps done alone by the committer come out; "ok" when not named.
  std::map<std::string, Outcome> alone{};
  // How steps come out of their print; "ok" when not named.
  std::map<std::string, Outcome> in_print{};
  // The whole of what the player must record, in order, from the walk's and the workers' side as
  // well as the committer's.
  std::vector<std::string> trace;
};

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// Plays one row against a real CommitWindow. apply feeds the events in, and decide stands in for
// the committer by carrying out what next() answers. All of it runs on one thread, so a row gives
// the same trace each time, and an order that would need a race between threads is simply written
// down as events.
class Player {
 public:
  // The window is given a function rather than the flag's value, so that FAILURES_END_THE_RUN can
  // change the answer halfway through a row. The flag is declared before window_ and is therefore
  // set before the window can ask for it. The last argument, 1048576 bytes, is the bound that the
  // row about memory plays against.
  explicit Player(const Row& row)
      : row_(row),
        failures_end_the_run_(row.failures_end_the_run),
        window_(
            2, [this] { return failures_end_the_run_; }, 1u << 20) {}

  std::vector<std::string> play() {
    for (const Event& event : row_.events) apply(event);
    return trace_;
  }

 private:
  void apply(const Event& event) {
    switch (event.op) {
      case Event::HAND_OVER:
        hand_over(event.words);
        break;
      case Event::WALK_FOLDER:
        make_folder(event.words[0], event.words[1]);
        break;
      case Event::ROOM_FOR:
        // Only the answer is recorded. No step is handed over for these bytes, so a row that wants
        // the window fuller has to follow with HAND_OVER.
        trace_.push_back((window_.may_add(event.bytes) ? "room for " : "no room for ") + std::to_string(event.bytes));
        break;
      case Event::TAKE:
        take_run(event.run);
        break;
      case Event::END_RUN:
        end_run(event.run, event.words);
        break;
      case Event::COMMIT:
        // Goes on until decide has nothing to do: the window says to wait, the run is at its end,
        // or work in hand must be over before it can be undone.
        while (decide()) {
        }
        break;
      case Event::COMMIT_ONE:
        // A single decision lets a row act between two of them, such as a worker asking for work
        // after the undo but before the steps are done alone.
        decide();
        break;
      case Event::STOP_ASKED:
        // Leaves no line of its own in the trace. What the stop leads to shows at the next COMMIT.
        window_.stop(INTERRUPTED);
        break;
      case Event::WALK_OVER:
        window_.walk_over();
        break;
      case Event::FAILURES_END_THE_RUN:
        failures_end_the_run_ = true;
        break;
    }
  }

  // Plays the walk making a folder in its two halves: the window is told before the work starts,
  // and gets the finished step afterwards. Its answer tells the walk whether to go on, stop or
  // wait.
  void make_folder(const std::string& folder, const Outcome& outcome) {
    Step step = folder_step("s\\" + folder, "d\\" + folder);
    // Measured once, before the step is packed, and given to both calls, so that what is announced
    // and what is handed in agree.
    const std::uint32_t memory = memory_in_window(sizeof(Slot) + memory_of(step));
    window_.making_folder(memory);
    // Between the two calls the folder is work in hand, so the window must not call itself idle.
    // No row expects this line, so recording it fails the test.
    if (window_.idle()) trace_.push_back("idle while a folder is made");
    give_outcome(step, outcome);
    PackedStep packed(std::move(step), last_folder_);
    switch (window_.made_folder(std::move(packed), memory)) {
      case CommitWindow::AfterFolder::GO_ON:
        trace_.push_back("walk goes on");
        break;
      case CommitWindow::AfterFolder::STOP:
        trace_.push_back("walk stops");
        break;
      case CommitWindow::AfterFolder::WAIT_FOR_REDO:
        trace_.push_back("walk waits for the redo");
        break;
    }
  }

  void hand_over(const std::vector<std::string>& names) {
    std::vector<Slot> decided;
    std::size_t bytes = 0;
    for (const std::string& name : names) {
      // Steps of one folder share a number: "f/a" and "f/end" both get the hash of "f". "walk" has
      // no slash and is hashed whole. The number itself never reaches the trace.
      const std::size_t folder = std::hash<std::string>{}(name.substr(0, name.find('/')));
      PackedStep packed(step_named(name), last_folder_);
      // Has to be read before packed is moved into its slot. The same figure goes into the slot
      // and into the total, so the total handed over is the sum of its slots.
      const std::uint32_t memory = memory_in_window(packed);
      decided.push_back(decided_slot(std::move(packed), folder, memory));
      bytes += memory;
    }
    const CommitWindow::Handed handed = window_.hand_over(decided, bytes);
    // Recorded only when the run is to end, so an ordinary hand-over leaves no line.
    if (handed.run_ends) trace_.push_back("walk stops");
  }

  void take_run(int number) {
    // A worker that finds nothing gets no entry in runs_, so a row must not end that run with
    // outcomes: the run would be created empty and have no slots to index.
    if (!window_.has_waiting_work()) {
      trace_.push_back("nothing to take");
      return;
    }
    // A std::map leaves its entries where they are as others are added, so a run handed to the
    // window keeps its address while later ones are taken.
    Run& run = runs_[number];
    window_.take_run(run);
    std::vector<std::string> names;
    for (Slot* slot : run.slots) {
      // A packed step must be unpacked to read its name. It is put back at once, because the slot
      // still needs it when the run ends.
      Step step = slot->step.take();
      names.push_back(name_of(step));
      slot->step.put(std::move(step));
    }
    trace_.push_back("take " + joined(names));
  }

  // Plays the worker's side of a run's end. The number of outcomes is also the number of steps
  // done: for a run of "f/a f/b" ended with one "ok", f/a is done and f/b goes back to waiting, so
  // the next run taken is "f/b f/c".
  void end_run(int number, const std::vector<Outcome>& outcomes) {
    Run& run = runs_[number];
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      Step step = run.slots[i]->step.take();
      give_outcome(step, outcomes[i]);
      run.slots[i]->step.put(std::move(step));
    }
    window_.end_run(run, outcomes.size());
  }

  // What the committer is told to do, done; false when it has nothing
  // more to do for now.
  bool decide() {
    // Each call asks the window afresh and carries out one answer. WAIT leaves no line, so a row
    // shows it by what is missing.
    switch (window_.next()) {
      case Command::WAIT:
        return false;
      case Command::END:
        trace_.push_back("end");
        return false;
      case Command::DO_HERE:
        do_here();
        return true;
      case Command::PRINT:
        print();
        return true;
      // Steps cannot be undone while a worker may still be changing them. Giving up here loses
      // nothing: the row ends the run in hand, and its next COMMIT comes to the undo.
      case Command::TAKE_BACK:
        // The shell waits for the work in hand, asked to stop, to be over.
        if (!window_.idle()) {
          trace_.push_back("wait for the work in hand");
          return false;
        }
        // The reason is read before the undo starts. "stop" means the run is ending; "redo" means
        // the steps will be done again alone.
        undo(window_.stopping() ? "stop" : "redo");
        return true;
      case Command::END_FOLDERS: {
        std::vector<std::string> ended;
        // Reached at an early end. Where no folder was left open the list stays empty and nothing
        // is recorded.
        window_.end_open_folders([&](Step& end) { ended.push_back(name_of(end)); });
        if (!ended.empty()) trace_.push_back("unprinted end of " + joined(ended));
        return true;
      }
    }
    // Ends the committer's loop should next() answer a command that has no case above.
    return false;
  }

  // Does the front step in the committer itself, between begin_front and end_front. The step must
  // be back in its place before end_front, and the reference is not used after that call. Being
  // paused tells a step done again alone, "alone f/b", from one that is the committer's in any
  // case, "at commit f/end".
  void do_here() {
    PackedStep& front = window_.begin_front();
    Step step = front.take();
    const std::string name = name_of(step);
    const auto alone = row_.alone.find(name);
    give_outcome(step, alone == row_.alone.end() ? "ok" : alone->second);
    trace_.push_back((window_.paused() ? "alone " : "at commit ") + name);
    front.put(std::move(step));
    window_.end_front();
  }

  // A step whose print the row names comes out of it so: "fail", its line
  // printed and a change after it failed; "cut", its line broken off by a
  // stop.
  void print() {
    window_.take_printable(256);
    std::vector<std::string> names;
    bool stop_asked = false;
    // The flag carries the last step's fate into the next call. If the line of f/b is cut, the
    // call after it is told of the stop, so f/c is not printed either, and the undo takes back f/c
    // and then f/b.
    while (Slot* slot = window_.next_to_print(stop_asked)) {
      Step step = slot->step.take();
      const std::string name = name_of(step);
      const auto in_print = row_.in_print.find(name);
      // Here "ok" means the print changes nothing: a step that failed in its work keeps that
      // status and is still traced as "failed".
      const Outcome outcome = in_print == row_.in_print.end() ? "ok" : in_print->second;
      if (outcome == "fail") give_outcome(step, "fail");
      stop_asked = outcome == "cut";
      if (!stop_asked) names.push_back((step.status == OK ? "" : "failed ") + name);
      // Called for a cut line too, so that the window learns the step was not printed. The step
      // goes along with its slot instead of being put back by hand as elsewhere.
      window_.printed(*slot, step, !stop_asked, stop_asked);
    }
    window_.done_printing();
    // "print nothing" means a batch was begun but its first line was cut, as happens to f/end in
    // the row about a folder end at a stop.
    trace_.push_back(names.empty() ? "print nothing" : "print " + joined(names));
    // As the shell does once it sees the stop.
    if (stop_asked) window_.stop(INTERRUPTED);
  }

  void undo(const std::string& why) {
    std::vector<std::string> undone;
    // The window chooses the order and the names are kept as they come, so the trace checks that
    // the last step is undone first.
    window_.take_back([&](Step& step) { undone.push_back(name_of(step)); });
    trace_.push_back(why + ": undo " + (undone.empty() ? "nothing" : joined(undone)));
  }

  const Row& row_;
  // A copy, since the row is const and an event may turn the flag on.
  bool failures_end_the_run_;
  CommitWindow window_;
  // Passed along with each step that is packed, whether the walk made it itself or handed it over,
  // so it lasts for the whole row.
  std::shared_ptr<const StepFolder> last_folder_;
  std::map<int, Run> runs_;
  std::vector<std::string> trace_;
};

// To read a row, follow the one where f/b comes out "full". Runs 1, 2 and 3 take f/a, g/c and f/b.
// The commit prints f/a, which is done and at the front. The lack of room at f/b may be due to
// g/c, so both are undone, g/c first, and then each is done alone and printed before the next
// begins. Run 4 finds nothing to take, as no step is left.
const Row ROWS[] = {
    {.name = "PrintedInWalkOrderWhateverOrderTheyAreDoneIn",
     .events = {hand({"f/a", "g/b"}), take(1), take(2), end(2, {"ok"}), COMMIT, end(1, {"ok"}), COMMIT},
     .trace = {"take f/a", "take g/b", "print f/a g/b"}},
    {.name = "AWorkerTakesARunOfOneFolderWhereFewestWrite",
     .events = {hand({"f/a", "f/b", "f/c", "f/d", "g/e"}), take(1), take(2)},
     .trace = {"take f/a f/b", "take g/e"}},
    {.name = "ARunCutShortLeavesItsRestToBeTakenFirst",
     .events = {hand({"f/a", "f/b", "f/c", "f/d", "g/e"}), take(1), end(1, {"ok"}), take(2), end(2, {"ok", "ok"}),
                COMMIT},
     .trace = {"take f/a f/b", "take f/b f/c", "print f/a f/b f/c"}},
    {.name = "AFolderEndIsDoneByTheCommitterAtTheFront",
     .events = {hand({"f/a", "f/end"}), take(1), take(2), COMMIT, end(1, {"ok"}), COMMIT},
     .trace = {"take f/a", "nothing to take", "print f/a", "at commit f/end", "print f/end"}},
    {.name = "AFailureOfItsOwnEndsTheRunAndUndoesWhatFollowsLastFirst",
     .events = {hand({"f/a", "f/b", "g/c", "g/d", "h/e"}), take(1), take(2), take(3), end(2, {"ok"}), end(3, {"ok"}),
                end(1, {"ok", "fail"}), COMMIT},
     .trace = {"take f/a f/b", "take g/c", "take h/e", "print f/a", "print failed f/b", "stop: undo h/e g/c", "end"}},
    {.name = "WhereFailuresDoNotEndTheRunTheyArePrintedInTheirPlace",
     .failures_end_the_run = false,
     .events = {hand({"f/a", "f/b"}), take(1), take(2), end(1, {"fail"}), end(2, {"ok"}), COMMIT},
     .trace = {"take f/a", "take f/b", "print failed f/a f/b"}},
    {.name = "AFailureEndsTheRunOnceTheModeComesToSaySo",
     .failures_end_the_run = false,
     .events = {hand({"f/a", "f/b", "g/c"}), take(1), take(2), take(3), end(1, {"ok"}), end(3, {"fail"}), COMMIT,
                FAILURES_END_THE_RUN, end(2, {"fail"}), COMMIT},
     .trace = {"take f/a", "take g/c", "take f/b", "print f/a failed f/b", "print failed g/c", "stop: undo nothing",
               "end"}},
    {.name = "AFailureOthersMayHaveCausedIsDoneAgainAloneThenPrinted",
     .failures_end_the_run = false,
     .events = {hand({"f/a", "f/b", "g/c"}), take(1), take(2), take(3), end(3, {"full"}), end(2, {"ok"}),
                end(1, {"ok"}), COMMIT, take(4)},
     .trace = {"take f/a", "take g/c", "take f/b", "print f/a", "redo: undo g/c f/b", "alone f/b", "print f/b",
               "alone g/c", "print g/c", "nothing to take"}},
    {.name = "AFailureThatComesAgainAloneCounts",
     .events = {hand({"f/a", "g/b"}), take(1), take(2), end(1, {"full"}), end(2, {"ok"}), COMMIT},
     .alone = {{"f/a", "full"}},
     .trace = {"take f/a", "take g/b", "redo: undo g/b f/a", "alone f/a", "print failed f/a", "stop: undo nothing",
               "end"}},
    {.name = "WhereFailuresDoNotEndTheRunOneThatComesAgainAloneIsPrinted",
     .failures_end_the_run = false,
     .events = {hand({"f/a", "g/b"}), take(1), take(2), end(1, {"full"}), end(2, {"ok"}), COMMIT},
     .alone = {{"f/a", "full"}},
     .trace = {"take f/a", "take g/b", "redo: undo g/b f/a", "alone f/a", "print failed f/a", "alone g/b",
               "print g/b"}},
    {.name = "NoWorkIsTakenWhileStepsAreDoneAlone",
     .events = {hand({"f/a", "g/b", "h/c"}), take(1), end(1, {"full"}), COMMIT_ONE, take(2), COMMIT, take(3)},
     .trace = {"take f/a", "redo: undo f/a", "nothing to take", "alone f/a", "print f/a", "take g/b"}},
    {.name = "AFailureOfTheWalksCountsWhenHandedOver",
     .events = {hand({"f/a", "walk"}), take(1), end(1, {"ok"}), COMMIT},
     .trace = {"walk stops", "take f/a", "print f/a", "print failed walk", "stop: undo nothing", "end"}},
    {.name = "AFailureOfTheWalksIsPrintedWhereTheRunGoesOn",
     .failures_end_the_run = false,
     .events = {hand({"walk", "f/a"}), take(1), end(1, {"ok"}), COMMIT},
     .trace = {"take f/a", "print failed walk f/a"}},
    {.name = "AFolderTheWalkMakesIsInHandUntilMade",
     .events = {walk_folder("f", "ok"), COMMIT},
     .trace = {"walk goes on", "print f/start"}},
    {.name = "AFolderTheWalkCouldNotMakeForOthersIsMadeAgainAlone",
     .events = {walk_folder("f", "full"), COMMIT},
     .trace = {"walk waits for the redo", "redo: undo f/start", "alone f/start", "print f/start"}},
    {.name = "AFolderTheWalkCouldNotMakeEndsTheRun",
     .events = {walk_folder("f", "fail"), COMMIT},
     .trace = {"walk stops", "print failed f/start", "stop: undo nothing", "end"}},
    {.name = "TheWindowIsBoundedByMemoryButAnEmptyOneTakesAny",
     .events = {room_for(std::size_t{1} << 21), hand({"f/a"}), room_for(100), room_for(std::size_t{1} << 20), take(1),
                end(1, {"ok"}), COMMIT, room_for(std::size_t{1} << 21)},
     .trace = {"room for 2097152", "room for 100", "no room for 1048576", "take f/a", "print f/a", "room for 2097152"}},
    {.name = "AtAStopNothingIsPrintedAndWhatWasDoneIsUndone",
     .events = {hand({"f/a", "f/b", "g/c"}), take(1), take(2), take(3), end(2, {"ok"}), end(3, {"ok"}), end(1, {"ok"}),
                STOP_ASKED, COMMIT, take(4)},
     .trace = {"take f/a", "take g/c", "take f/b", "stop: undo g/c f/b f/a", "end", "nothing to take"}},
    {.name = "AStepTheStopCutShortIsUndoneNeverPrinted",
     .events = {hand({"f/a", "g/b"}), take(1), take(2), end(1, {"cut"}), end(2, {"ok"}), COMMIT},
     .trace = {"take f/a", "take g/b", "stop: undo g/b f/a", "end"}},
    {.name = "AFailureMetWhilePrintingEndsTheRunThere",
     .events = {hand({"f/a", "f/b", "g/c"}), take(1), take(2), take(3), end(1, {"ok"}), end(2, {"ok"}), end(3, {"ok"}),
                COMMIT},
     .in_print = {{"f/a", "fail"}},
     .trace = {"take f/a", "take g/c", "take f/b", "print failed f/a", "stop: undo g/c f/b", "end"}},
    {.name = "WhereFailuresDoNotEndTheRunOneMetWhilePrintingIsPrintedInItsPlace",
     .failures_end_the_run = false,
     .events = {hand({"f/a", "f/b"}), take(1), take(2), end(1, {"ok"}), end(2, {"ok"}), COMMIT},
     .in_print = {{"f/a", "fail"}},
     .trace = {"take f/a", "take f/b", "print failed f/a f/b"}},
    {.name = "ALineTheStopBreaksOffLeavesItsStepUnprinted",
     .events = {hand({"f/a", "f/b", "f/c"}), take(1), take(2), take(3), end(1, {"ok"}), end(2, {"ok"}), end(3, {"ok"}),
                COMMIT},
     .in_print = {{"f/b", "cut"}},
     .trace = {"take f/a", "take f/b", "take f/c", "print f/a", "stop: undo f/c f/b", "end"}},
    {.name = "AtAnEarlyEndAFolderLeftOpenGetsItsEndUnprinted",
     .events = {walk_folder("f", "ok"), COMMIT, hand({"f/a"}), take(1), STOP_ASKED, COMMIT, end(1, {"cut"}), COMMIT},
     .trace = {"walk goes on", "print f/start", "take f/a", "wait for the work in hand", "stop: undo f/a",
               "unprinted end of f/end", "end"}},
    {.name = "AFolderEndDoneAndNotPrintedAtAStopHasEnded",
     .events = {walk_folder("f", "ok"), hand({"f/a", "f/end"}), take(1), end(1, {"ok"}), COMMIT},
     .in_print = {{"f/end", "cut"}},
     .trace = {"walk goes on", "take f/a", "print f/start f/a", "at commit f/end", "print nothing", "stop: undo f/end",
               "end"}},
    {.name = "TheWalkOverAndNothingLeftEndsTheCommitter",
     .events = {hand({"f/a"}), take(1), end(1, {"ok"}), COMMIT, WALK_OVER, COMMIT},
     .trace = {"take f/a", "print f/a", "end"}},
};

class CommitWindowRules : public ::testing::TestWithParam<Row> {};

// The traces are compared whole, so a decision that is missing, added or out of order fails the
// row.
TEST_P(CommitWindowRules, DecideAsTheRowSays) { EXPECT_EQ(Player(GetParam()).play(), GetParam().trace); }

// Makes one test of each row, named after it, so that a failure points at the rule that broke.
INSTANTIATE_TEST_SUITE_P(Rows, CommitWindowRules, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace pagemigrate
