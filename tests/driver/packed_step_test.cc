// What the parallel run's window keeps of a step, and how its workers find
// the waiting ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/modes/step_line.h"
#include "driver/run/packed_step.h"
#include "driver/run/waiting_steps.h"
#include "driver/steps/step.h"

namespace pagemigrate {
namespace {

// Checks two parts of the parallel run: PackedStep, which holds a step between hand-offs, and
// WaitingSteps, which gives out the numbers of the steps still to do. Steps are built under two
// shared folder records, go through take and put, and are compared by a snapshot made before they
// are moved away. A null whole() means that the small form was used. The WaitingSteps tests work
// on plain step and folder numbers, with no Step involved.
struct Kept {
  std::string source;
  std::string destination;
  const StepFolder* folder;
  std::string line;
  std::vector<ReportLine> lines;
  int status;
  bool made;
  std::uint64_t bytes;
  bool notes;
  bool operator==(const Kept&) const = default;
};

// The folder is compared as a pointer, so a step must come back with the very same record, not an
// equal one. Notes count just as present or absent.
Kept kept(const Step& step) {
  return {step.source_path,     step.destination_path, step.folder.get(), step_line_of(step),
          step.report.lines,    step.status,           step.made,         step.bytes,
          step.notes != nullptr};
}

const std::shared_ptr<const StepFolder> FOLDER_A = step_folder("s\\a", "d\\a");
const std::shared_ptr<const StepFolder> FOLDER_B = step_folder("s\\b", "d\\b");

// Joins the name on without a separator, so the record's own paths have to end in one for the
// result to lie inside the folder.
Step copy(const std::shared_ptr<const StepFolder>& folder, const std::string& name) {
  return copy_step(folder->source + name, folder->destination + name, folder);
}

Step page(const std::string& name) { return page_step("s\\a\\" + name, "d\\a\\" + name, FOLDER_A); }

Step done(Step step, std::uint64_t bytes) {
  step.made = true;
  step.bytes = bytes;
  return step;
}

// The line names the step's own source path, as the small form needs; pack_cases changes that path
// or adds a second line to get steps that are kept whole.
Step page_saying(MessageId id) {
  Step step = done(page("p.htm"), 9);
  step.report.add(id, step.source_path);
  return step;
}

struct SomeNotes final : StepNotes {
  std::size_t memory() const override { return sizeof(*this); }
};

struct PackCase {
  const char* what;
  Step step;
  bool packs;
};

std::vector<PackCase> pack_cases() {
  std::vector<PackCase> cases;
  cases.push_back({"a copy to do", copy(FOLDER_A, "f"), true});
  cases.push_back({"a copy done", done(copy(FOLDER_A, "g"), 5), true});
  cases.push_back({"a page converted", page_saying(MessageId::PAGE_CONVERTED), true});
  cases.push_back({"a page without a block", page_saying(MessageId::PAGE_NOT_CONVERTED), true});
  cases.push_back({"a copy in another folder", copy(FOLDER_B, "f"), true});
  // The name is what follows the folder's paths, backslash and all.
  cases.push_back({"a name with a backslash", copy(FOLDER_A, "x\\y"), true});
  Step failed = copy(FOLDER_A, "h");
  failed.status = FAILED;
  failed.report.add(MessageId::FILE_COPY_FAILED, failed.source_path, platform::Fault::NO_ROOM);
  cases.push_back({"a copy that failed", std::move(failed), false});
  Step other_path = page_saying(MessageId::PAGE_CONVERTED);
  other_path.report.lines.front().path = "s\\a\\q.htm";
  cases.push_back({"a page line naming another page", std::move(other_path), false});
  Step two_lines = page_saying(MessageId::PAGE_CONVERTED);
  two_lines.report.add(MessageId::PAGE_CONVERTED, two_lines.source_path);
  cases.push_back({"a page of two lines", std::move(two_lines), false});
  Step noted = page("n.htm");
  noted.notes = std::make_unique<SomeNotes>();
  cases.push_back({"a page with a mode's notes", std::move(noted), true});
  Step elsewhere = copy(FOLDER_A, "i");
  elsewhere.read_path = "/elsewhere/i";
  cases.push_back({"a copy read elsewhere", std::move(elsewhere), false});
  // The paths lie in s\b and d\b while the record is FOLDER_A's, so no name joined to the record's
  // paths would rebuild them.
  cases.push_back({"a copy whose paths are another folder's", copy_step("s\\b\\j", "d\\b\\j", FOLDER_A), false});
  cases.push_back({"a copy made elsewhere than it is read", copy_step("s\\a\\k", "d\\b\\k", FOLDER_A), false});
  cases.push_back({"a copy without its folder", copy_step("s\\a\\l", "d\\a\\l", nullptr), false});
  cases.push_back({"a folder", folder_step("s\\a", "d\\a"), false});
  cases.push_back({"a folder's end", folder_done_step("s\\a", "d\\a", false, {"f", "g"}), false});
  return cases;
}

// Each step comes back as it went in, line for line, whether it shares its
// folder's paths or is kept whole.
TEST(PackedStep, GivesBackTheStepItWasGiven) {
  // Carried from one case to the next, so packing is also tried after a change of folder: the
  // FOLDER_B case comes between two of FOLDER_A.
  std::shared_ptr<const StepFolder> folder;
  for (PackCase& c : pack_cases()) {
    SCOPED_TRACE(c.what);
    const Kept before = kept(c.step);
    PackedStep packed(std::move(c.step), folder);
    EXPECT_EQ(packed.whole() != nullptr, !c.packs);
    Step step = packed.take();
    EXPECT_EQ(kept(step), before);
    // Done again, as a worker does: it keeps what the work changed.
    step.bytes += 1;
    packed.put(std::move(step));
    const Step again = packed.take();
    EXPECT_EQ(again.bytes, before.bytes + 1);
    EXPECT_EQ(again.source_path, before.source);
  }
}

// A file step handed over to do comes back with what the work left, kept in
// the small form only while that is its own line and its mode's notes.
TEST(PackedStep, KeepsWhatTheWorkLeft) {
  struct Case {
    const char* what;
    void (*work)(Step&);
    bool packs;
  };
  const Case cases[] = {
      {"converted", [](Step& step) { step.report.add(MessageId::PAGE_CONVERTED, step.source_path); }, true},
      {"without a block", [](Step& step) { step.report.add(MessageId::PAGE_NOT_CONVERTED, step.source_path); }, true},
      {"a line on another path", [](Step& step) { step.report.add(MessageId::PAGE_CONVERTED, step.destination_path); },
       false},
      {"two lines",
       [](Step& step) {
         step.report.add(MessageId::PAGE_CONVERTED, step.source_path);
         step.report.add(MessageId::PAGE_NOT_CONVERTED, step.source_path);
       },
       false},
      {"a line with its fault",
       [](Step& step) {
         step.status = FAILED;
         step.report.add(MessageId::OUTPUT_PAGE_OPEN_FAILED, step.source_path, platform::Fault::NO_ROOM);
       },
       false},
      {"a mode's notes", [](Step& step) { step.notes = std::make_unique<SomeNotes>(); }, true},
      {"another folder's record", [](Step& step) { step.folder = FOLDER_B; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<const StepFolder> folder;
    PackedStep packed(page("p.htm"), folder);
    Step step = packed.take();
    // Set for all cases, so the small form has to carry both values back along with what the case
    // itself changes.
    step.made = true;
    step.bytes = 7;
    c.work(step);
    const Kept before = kept(step);
    packed.put(std::move(step));
    EXPECT_EQ(packed.whole() != nullptr, !c.packs);
    EXPECT_EQ(kept(packed.take()), before);
  }
}

// A plain copy starts in the small form and is whole after put: the form is chosen anew from what
// is put, not fixed at construction.
TEST(PackedStep, FailureComingLaterIsKeptWhole) {
  std::shared_ptr<const StepFolder> folder;
  PackedStep packed(copy(FOLDER_A, "f"), folder);
  Step step = packed.take();
  step.status = FAILED;
  step.report.add(MessageId::FILE_COPY_FAILED, step.source_path, platform::Fault::NO_ROOM);
  packed.put(std::move(step));
  ASSERT_NE(packed.whole(), nullptr);
  EXPECT_EQ(packed.status(), FAILED);
  // Kept has the report's lines but not the report's own fault, so that is looked at by itself
  // here.
  EXPECT_EQ(packed.take().report.fault, platform::Fault::NO_ROOM);
}

// The record is counted by the first step of a run of its folder's steps;
// a step with a short name costs nothing beyond its packed form.
TEST(PackedStep, StepsOfOneFolderShareItsRecord) {
  // Starts null and is updated by the constructor: a step whose record differs from it counts that
  // record and leaves it here for the next step.
  std::shared_ptr<const StepFolder> folder;
  const PackedStep first(copy(FOLDER_A, "f"), folder);
  EXPECT_EQ(folder, FOLDER_A);
  const PackedStep second(page_saying(MessageId::PAGE_CONVERTED), folder);
  EXPECT_GT(first.memory(), sizeof(PackedStep)) << "the first step of a folder counts its record";
  EXPECT_EQ(second.memory(), sizeof(PackedStep));
  const PackedStep elsewhere(copy(FOLDER_B, "f"), folder);
  EXPECT_EQ(folder, FOLDER_B);
  // Equal because the paths of both records have the same length and both names are short.
  EXPECT_EQ(elsewhere.memory(), first.memory());
  const PackedStep long_name(copy(FOLDER_B, std::string(100, 'n')), folder);
  // FOLDER_B's record is already counted, so the excess is the name's: more than its 100
  // characters, but fewer than 20 bytes beyond them.
  EXPECT_GT(long_name.memory(), sizeof(PackedStep) + 100);
  EXPECT_LT(long_name.memory(), sizeof(PackedStep) + 120);
}

using Numbers = std::vector<std::uint64_t>;

// Folders 1, 2 and 3 in that order, three steps each but for 3.
WaitingSteps three_folders() {
  // add takes the step's number, then its folder: 0 to 2 lie in folder 1, 3 to 5 in folder 2, and
  // 6 alone in folder 3.
  WaitingSteps waiting;
  for (std::uint64_t number = 0; number < 3; ++number) waiting.add(number, 1);
  for (std::uint64_t number = 3; number < 6; ++number) waiting.add(number, 2);
  waiting.add(6, 3);
  return waiting;
}

TEST(WaitingSteps, TakesFromTheFolderWithTheFewestWorkersTheEarliestFirst) {
  struct Case {
    const char* what;
    // One entry per busy worker, naming the folder it works in; repeats add up. {1, 1, 2, 3, 3}
    // counts two, one and two, so folder 2 is chosen.
    std::vector<std::size_t> busy;
    // Upper limit on the steps taken: with 8 allowed, folder 2 still gives just its three, as a
    // take does not run on into another folder.
    std::size_t longest;
    std::size_t folder;
    Numbers taken;
  };
  const Case cases[] = {
      {"nobody busy: the first folder", {}, 2, 1, {0, 1}},
      {"the first folder busy", {1}, 4, 2, {3, 4, 5}},
      {"two busy", {1, 2}, 1, 3, {6}},
      {"every folder busy: the least busy", {1, 1, 2, 3, 3}, 8, 2, {3, 4, 5}},
      {"every folder busy alike: the first", {3, 2, 1}, 1, 1, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaitingSteps waiting = three_folders();
    Numbers taken;
    EXPECT_EQ(waiting.take(c.busy, c.longest, taken), c.folder);
    EXPECT_EQ(taken, c.taken);
  }
}

TEST(WaitingSteps, StepsPutBackAreTakenAgainFirstAndNoneIsLost) {
  WaitingSteps waiting = three_folders();
  Numbers taken;
  // Takes 0, 1 and 2, the whole of folder 1.
  waiting.take({}, 3, taken);
  // Only the first was done: the rest goes back, last first.
  waiting.put_back(2, 1);
  // Goes in front of 2, so folder 1 waits with 1 and 2 in their old order.
  waiting.put_back(1, 1);
  waiting.remove_first(2);  // step 3, done by another
  EXPECT_EQ(waiting.size(), 5u);
  Numbers all;
  while (!waiting.empty()) {
    // Has to replace what taken held: 0, 1 and 2 are still in it from the first take and would
    // otherwise turn up in all.
    waiting.take({}, 1, taken);
    all.insert(all.end(), taken.begin(), taken.end());
    EXPECT_EQ(waiting.size(), 5 - all.size());
  }
  EXPECT_EQ(all, (Numbers{1, 2, 4, 5, 6}));
}

}  // namespace
}  // namespace pagemigrate
