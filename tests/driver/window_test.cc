// What the parallel run's window keeps of a step, and how its workers find
// the waiting ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/console.h"
#include "driver/packed_step.h"
#include "driver/progress_line.h"
#include "driver/step.h"
#include "driver/waiting_steps.h"

namespace pagemigrate {
namespace {

// A step's fields copied out by value, so that they can still be compared after the step has been
// moved into a PackedStep.
struct Kept {
  std::string source;
  std::string destination;
  std::string line;
  std::vector<std::string> lines;
  int status;
  bool made;
  std::uint64_t bytes;
  bool whole;
  bool operator==(const Kept&) const = default;
};

Kept kept(const Step& step, bool whole) {
  return {step.source_path,   step.destination_path,
          step.progress_line, step.report.lines,
          step.status,        step.made,
          step.bytes,         whole};
}

// The folder must end in a backslash: the name is glued straight to it, and the progress line
// needs it without that last character. With "a\\" and "f" the source is s\a\f, the destination
// d\a\f, and the line names d\a.
Step copy(const std::string& folder, const std::string& name) {
  return copy_step("s\\" + folder + name, "d\\" + folder + name,
                   copy_progress_line("s\\" + folder + name, "d\\" + folder.substr(0, folder.size() - 1)));
}

Step done(Step step, std::uint64_t bytes) {
  step.made = true;
  step.bytes = bytes;
  return step;
}

Step page_saying(MessageId id) {
  Step step = done(page_step("s\\a\\p.htm", "d\\a\\p.htm"), 9);
  step.report.add(id, step.source_path);
  return step;
}

// One step and whether it is expected to share its folder's paths; where packs is false, whole()
// must give the step back as it is kept.
struct PackCase {
  const char* what;
  Step step;
  bool packs;
};

std::vector<PackCase> pack_cases() {
  std::vector<PackCase> cases;
  cases.push_back({"a copy to do", copy("a\\", "f"), true});
  cases.push_back({"a copy done", done(copy("a\\", "g"), 5), true});
  cases.push_back({"a page converted", page_saying(MessageId::PAGE_CONVERTED), true});
  cases.push_back({"a page without a block", page_saying(MessageId::PAGE_NOT_CONVERTED), true});
  // Its copy line names the folder, not the part of the name before the
  // backslash, so it does not fit the folder that part would make.
  cases.push_back({"a name with a backslash", copy("a\\", "x\\y"), false});
  Step failed = copy("a\\", "h");
  failed.status = FAILED;
  failed.report.add(MessageId::FILE_COPY_FAILED, failed.source_path, platform::Fault::NO_ROOM);
  cases.push_back({"a copy that failed", std::move(failed), false});
  Step other_line = page_saying(MessageId::PAGE_CONVERTED);
  // The step is about p.htm while its line now speaks of q.htm, so the line no longer follows from
  // the step's own path.
  other_line.report.lines.front() = format_message(MessageId::PAGE_CONVERTED, "s\\a\\q.htm");
  cases.push_back({"a page line naming another page", std::move(other_line), false});
  Step elsewhere = copy("a\\", "i");
  elsewhere.read_path = "/elsewhere/i";
  cases.push_back({"a copy read elsewhere", std::move(elsewhere), false});
  Step odd_line = copy("a\\", "j");
  // The source is right, but the line names the folder other where copy() would have put d\a.
  odd_line.progress_line = "COPY s\\a\\j other\n";
  cases.push_back({"a copy line naming another folder", std::move(odd_line), false});
  cases.push_back({"a folder", folder_step("s\\a", "d\\a"), false});
  cases.push_back({"a folder's end", folder_done_step("s\\a", "d\\a", false, {"f", "g"}), false});
  return cases;
}

// Each step comes back as it went in, whether it shares its folder's paths
// or is kept whole; the folder of the step before is shared where it fits.
TEST(PackedStep, GivesBackTheStepItWasGiven) {
  // Declared outside the loop, so each case after the first starts with whatever folder the cases
  // before it left here.
  std::shared_ptr<const StepFolder> folder;
  for (PackCase& c : pack_cases()) {
    SCOPED_TRACE(c.what);
    // Taken before the step is moved from on the next line; afterwards c.step can no longer be
    // relied on.
    const Kept before = kept(c.step, !c.packs);
    PackedStep packed(std::move(c.step), folder);
    EXPECT_EQ(packed.whole() != nullptr, !c.packs);
    Step step = packed.take();
    EXPECT_EQ(kept(step, !c.packs), before);
    // Done again, as a worker does: it keeps what the work changed.
    step.bytes += 1;
    packed.put(std::move(step));
    const Step again = packed.take();
    EXPECT_EQ(again.bytes, before.bytes + 1);
    EXPECT_EQ(again.source_path, before.source);
  }
}

// A step that packs at first must change to being kept whole when it is put back with a failure,
// or its fault would be lost. The status is read while the step is still inside, before take()
// moves it out.
TEST(PackedStep, FailureComingLaterIsKeptWhole) {
  std::shared_ptr<const StepFolder> folder;
  PackedStep packed(copy("a\\", "f"), folder);
  Step step = packed.take();
  step.status = FAILED;
  step.report.add(MessageId::FILE_COPY_FAILED, step.source_path, platform::Fault::NO_ROOM);
  packed.put(std::move(step));
  ASSERT_NE(packed.whole(), nullptr);
  EXPECT_EQ(packed.status(), FAILED);
  EXPECT_EQ(packed.take().report.fault, platform::Fault::NO_ROOM);
}

TEST(PackedStep, StepsOfOneFolderShareItsPaths) {
  std::shared_ptr<const StepFolder> folder;
  const PackedStep first(copy("a\\", "f"), folder);
  // Only the address matters: it is compared below and not followed.
  const StepFolder* shared = folder.get();
  const PackedStep second(copy("a\\", "g"), folder);
  EXPECT_EQ(folder.get(), shared);
  EXPECT_LT(second.memory(), first.memory()) << "the folder's paths are counted once, by the step that made them";
  const PackedStep elsewhere(copy("b\\", "f"), folder);
  EXPECT_NE(folder.get(), shared);
}

using Numbers = std::vector<std::uint64_t>;

// Folders 1, 2 and 3 in that order, three steps each but for 3.
WaitingSteps three_folders() {
  WaitingSteps waiting;
  // Folder 1 gets steps 0 to 2, folder 2 gets 3 to 5 and folder 3 gets step 6 alone.
  for (std::uint64_t number = 0; number < 3; ++number) waiting.add(number, 1);
  for (std::uint64_t number = 3; number < 6; ++number) waiting.add(number, 2);
  waiting.add(6, 3);
  return waiting;
}

TEST(WaitingSteps, TakesFromTheFolderWithTheFewestWorkersTheEarliestFirst) {
  // In busy there is one entry for each working worker, naming its folder, so a folder may be
  // repeated. For {1, 1, 2, 3, 3} the counts are 2, 1 and 2: folder 2 wins, and a longest of 8
  // still yields just its three steps, since one take does not cross into another folder.
  struct Case {
    const char* what;
    std::vector<std::size_t> busy;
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
  waiting.take({}, 3, taken);
  // Only the first was done: the rest goes back, last first.
  waiting.put_back(2, 1);
  // Put back in this order, 1 stands ahead of 2 again. With 0 done and 3 removed next, 1, 2, 4, 5
  // and 6 are left, which is the size of 5 expected below.
  waiting.put_back(1, 1);
  waiting.remove_first(2);  // step 3, done by another
  EXPECT_EQ(waiting.size(), 5u);
  Numbers all;
  while (!waiting.empty()) {
    // The numbers taken must replace what the vector held: it still has 0, 1 and 2 from the first
    // take, and appending would bring them into the final list.
    waiting.take({}, 1, taken);
    all.insert(all.end(), taken.begin(), taken.end());
    EXPECT_EQ(waiting.size(), 5 - all.size());
  }
  EXPECT_EQ(all, (Numbers{1, 2, 4, 5, 6}));
}

}  // namespace
}  // namespace pagemigrate
