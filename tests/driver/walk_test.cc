// The walk of real trees, each call it makes noted by a RecordingExecutor:
// the order of the entries, the failures the walk meets in their place, the
// wait before every link, and nothing but finish after a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/console.h"
#include "driver/modes/step_line.h"
#include "driver/run/run_mode.h"
#include "driver/walk/tree_count.h"
#include "driver/walk/walk.h"
#include "platform/platform.h"
#include "tests/driver/recording_executor.h"
#include "tests/driver/test_run.h"
#include "tests/support/files.h"

namespace pagemigrate::testing {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

const std::string WAIT = "wait";
const std::string LIST = "list";  // a folder's listing read
const std::string FINISH = "finish";

std::string tool_path(std::string_view top, std::string_view relative) {
  std::string path(top);
  if (relative.empty()) return path;
  std::string below(relative);
  std::replace(below.begin(), below.end(), '/', '\\');
  return path + "\\" + below;
}

std::string from_to(std::string_view relative) {
  return tool_path("{src}", relative) + " > " + tool_path("{dst}", relative);
}

std::string opened(std::string_view relative) {
  return "open folder " + from_to(relative) + (relative.empty() ? " (top)" : "");
}

std::string closed(std::string_view relative, const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list.append(list.empty() ? "" : ",").append(name);
  return "close end " + from_to(relative) + " {" + list + "}" + (relative.empty() ? " (top)" : "");
}

std::string copied(std::string_view relative) { return "submit copy " + from_to(relative); }
std::string converted(std::string_view relative) { return "submit page " + from_to(relative); }
std::string refused(MessageId id, std::string_view path) { return "submit failure " + format_message(id, path); }

class Walk : public ::testing::Test {
 public:
  Walk() {
    fs::create_directory(source_);
    fs::create_directory(destination_);
  }
  void TearDown() override { platform::set_interruption_requested(false); }

  void file(const std::string& relative) { write_file(source_ + "/" + relative, "x"); }
  void folder(const std::string& relative) { fs::create_directories(source_ + "/" + relative); }
  void link(const std::string& relative, const std::string& target) {
    fs::create_symlink(target, source_ + "/" + relative);
  }
  // A little of everything, for the tests that stop the walk at each call.
  void mixed_tree() {
    file("a/x.png");
    file("a/y.htm");
    file("b.png");
    link("c.png", "b.png");
    file("d/e/f.png");
    file("g\\h.png");
    file("i.png");
  }

  RecordingExecutor recorder() const { return RecordingExecutor(source_, destination_); }
  // The walk with the rules every mode gives it.
  Calls walk(RecordingExecutor& executor, RunObserver& observer = no_observer()) {
    walk_tree(source_, destination_, executor, run_.context(observer),
              {.folders_are_made = true, .refusal = copy_line_refusal});
    return executor.calls();
  }
  Calls walk() {
    RecordingExecutor executor = recorder();
    return walk(executor);
  }

  TempFolder root_;
  const std::string source_ = root_ / "src";
  const std::string destination_ = root_ / "dst";
  TestRun run_;
};

TEST_F(Walk, EntriesComeInByteOrderOfNameWithFoldersWhereTheySort) {
  for (const std::string name : {"b.png", "B.txt", "a.htm", "c/x.txt", "c/y.htm", "c-d", "c.txt", "z.png"}) {
    file(name);
  }
  file("\x83\x65.png");  // a Shift_JIS name, above every ASCII one
  folder("c/e");
  EXPECT_EQ(walk(), (Calls{
                        opened(""),
                        LIST,
                        copied("B.txt"),
                        converted("a.htm"),
                        copied("b.png"),
                        opened("c"),
                        LIST,
                        opened("c/e"),
                        LIST,
                        closed("c/e", {}),
                        copied("c/x.txt"),
                        converted("c/y.htm"),
                        closed("c", {"e", "x.txt", "y.htm"}),
                        copied("c-d"),
                        copied("c.txt"),
                        copied("z.png"),
                        copied("\x83\x65.png"),
                        closed("", {"B.txt", "a.htm", "b.png", "c", "c-d", "c.txt", "z.png", "\x83\x65.png"}),
                        FINISH,
                    }));
}

TEST_F(Walk, FailuresAreHandedOnInTheirPlaceAndTheWalkGoesOn) {
  file("a\\b.png");
  link("dangling", "nowhere");
  file("fine.png");
  file("in/a.png");
  link("in/loop", "..");
  file("in/x.png");
  link("into", "../dst/x.png");
  file("late.png");
  link("out", "../dst");
  EXPECT_EQ(walk(), (Calls{
                        opened(""),
                        LIST,
                        refused(MessageId::NAME_HAS_BACKSLASH, "{src}\\a\\b.png"),
                        // A dangling link is a file that cannot be read: the copy fails on it.
                        WAIT,
                        copied("dangling"),
                        WAIT,
                        copied("fine.png"),
                        opened("in"),
                        LIST,
                        copied("in/a.png"),
                        WAIT,
                        refused(MessageId::FOLDER_CYCLE, "{src}\\in\\loop"),
                        copied("in/x.png"),
                        closed("in", {"a.png", "x.png"}),
                        WAIT,
                        refused(MessageId::DESTINATION_INSIDE_SOURCE, "{dst}"),
                        copied("late.png"),
                        WAIT,
                        refused(MessageId::DESTINATION_INSIDE_SOURCE, "{dst}"),
                        closed("", {"dangling", "fine.png", "in", "late.png"}),
                        FINISH,
                    }));
}

// And a link's own step is done before any later one: what it leads to may
// change with what the run makes after it.
TEST_F(Walk, LinksAreFollowedOnlyOnceEverythingBeforeThemIsPrinted) {
  file("fine.png");
  link("link.png", "fine.png");
  file("sub/x.png");
  link("linked", "sub");
  EXPECT_EQ(walk(), (Calls{
                        opened(""),
                        LIST,
                        copied("fine.png"),
                        WAIT,
                        copied("link.png"),
                        WAIT,
                        WAIT,
                        opened("linked"),
                        LIST,
                        copied("linked/x.png"),
                        closed("linked", {"x.png"}),
                        opened("sub"),
                        LIST,
                        copied("sub/x.png"),
                        closed("sub", {"x.png"}),
                        closed("", {"fine.png", "link.png", "linked", "sub"}),
                        FINISH,
                    }));
}

// A link right after "." and ".." in its folder's listing (the first entry,
// unless a name sorts before ".") is waited for like any other.
TEST_F(Walk, LinkRightAfterTheDotEntriesIsAlsoFollowedOnlyAfterAWait) {
  file("-a.png");  // '-' sorts before '.'
  link("b.png", "-a.png");
  folder("in");
  link("in/first.png", "../-a.png");
  EXPECT_EQ(walk(), (Calls{
                        opened(""),
                        LIST,
                        copied("-a.png"),
                        WAIT,
                        copied("b.png"),
                        WAIT,
                        opened("in"),
                        LIST,
                        WAIT,
                        copied("in/first.png"),
                        WAIT,
                        closed("in", {"first.png"}),
                        closed("", {"-a.png", "b.png", "in"}),
                        FINISH,
                    }));
}

TEST_F(Walk, DestinationInsideTheSourceIsNotEntered) {
  const std::string inside = source_ + "/dst";
  fs::create_directory(inside);
  file("a.png");
  file("z.png");
  RecordingExecutor executor(source_, inside);
  walk_tree(source_, inside, executor, run_.context());
  EXPECT_EQ(executor.calls(), (Calls{
                                  opened(""),
                                  LIST,
                                  copied("a.png"),
                                  refused(MessageId::DESTINATION_INSIDE_SOURCE, "{dst}"),
                                  copied("z.png"),
                                  closed("", {"a.png", "z.png"}),
                                  FINISH,
                              }));
}

TEST_F(Walk, FolderThatCannotBeListedIsReportedBetweenItsStartAndEnd) {
  file("locked/x.png");
  file("m.png");
  const std::string locked = source_ + "/locked";
  fs::permissions(locked, fs::perms::none);
  std::error_code error;
  fs::directory_iterator listing(locked, error);
  if (!error) {
    fs::permissions(locked, fs::perms::owner_all);
    GTEST_SKIP() << "this user may list a folder of mode 0000 (root may)";
  }
  EXPECT_EQ(walk(), (Calls{
                        opened(""),
                        LIST,
                        opened("locked"),
                        LIST,
                        refused(MessageId::FOLDER_ACCESS_FAILED, "{src}\\locked\\*"),
                        closed("locked", {}),
                        copied("m.png"),
                        closed("", {"locked", "m.png"}),
                        FINISH,
                    }));
}

TEST_F(Walk, CopyLinePastItsLimitIsRefusedButAPageHasNone) {
  // The copy line grows with the name, byte for byte.
  const std::size_t longest = COMMAND_LINE_LIMIT - copy_step_line(source_ + "\\", destination_).size();
  if (longest < 5 || longest + 1 > 255) GTEST_SKIP() << "the temporary folder's path leaves no name at the limit";
  const std::string at_limit = std::string(longest - 4, 'n') + ".png";
  const std::string past_limit = std::string(longest - 3, 'n') + ".png";
  const std::string page = std::string(longest - 3, 'n') + ".htm";
  for (const std::string& name : {at_limit, past_limit, page}) file(name);
  EXPECT_EQ(walk(), (Calls{
                        opened(""),
                        LIST,
                        copied(at_limit),
                        converted(page),
                        refused(MessageId::FILE_PATH_TOO_LONG, "{src}\\" + past_limit),
                        closed("", {at_limit, page}),
                        FINISH,
                    }));
}

TEST_F(Walk, AfterStopTheWalkCallsNothingButFinish) {
  mixed_tree();
  const Calls whole = walk();
  ASSERT_EQ(whole.back(), FINISH);
  for (std::size_t stop = 1; stop < whole.size(); ++stop) {
    if (whole[stop - 1] == LIST) continue;  // answers nothing
    SCOPED_TRACE("STOP at call " + std::to_string(stop) + ": " + whole[stop - 1]);
    RecordingExecutor executor = recorder();
    executor.stop_at(stop);
    Calls expected(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(stop));
    expected.push_back(FINISH);
    EXPECT_EQ(walk(executor), expected);
  }
}

TEST_F(Walk, NoEntryIsBegunOnceAStopIsAskedFor) {
  mixed_tree();
  const Calls whole = walk();
  for (std::size_t stop = 1; stop < whole.size(); ++stop) {
    SCOPED_TRACE("stop asked for at call " + std::to_string(stop) + ": " + whole[stop - 1]);
    RecordingExecutor executor = recorder();
    executor.interrupt_at(stop);
    const Calls calls = walk(executor);
    platform::set_interruption_requested(false);
    ASSERT_GE(calls.size(), stop + 1);
    EXPECT_TRUE(std::equal(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(stop), whole.begin()));
    // Only the listing of a folder opened, the ends of the folders it is
    // in, and the waits before links.
    for (std::size_t i = stop; i + 1 < calls.size(); ++i) {
      EXPECT_TRUE(calls[i] == LIST || calls[i] == WAIT || calls[i].starts_with("close ")) << calls[i];
    }
    EXPECT_EQ(calls.back(), FINISH);
  }
}

// Takes in and writes BYTES_A_FILE for each copy and page, prints nothing.
class WritingWork final : public StepWork {
 public:
  static constexpr std::uint64_t BYTES_A_FILE = 1000;
  void perform(Step& step, const platform::WorkControl& control) override {
    if (step.kind == StepKind::COPY_FILE || step.kind == StepKind::CONVERT_PAGE) control.bytes.copied(BYTES_A_FILE);
  }
  void undo(Step& step) override { clear_outcome(step); }
  bool print_step_line(const Step&) override { return true; }
  bool finish_in_turn(Step&) override { return true; }
  bool failures_end_the_run() const override { return false; }
};

// What a status line is fed, in the order it comes.
class RunTold final : public RunObserver {
 public:
  explicit RunTold(bool wants_total = false) : wants_total_(wants_total) {}
  void run_started(bool steps_write) override {
    events.push_back(std::string("started, ") + (steps_write ? "writing, " : "reading, ") + counts());
  }
  bool wants_tree_total() const override { return wants_total_; }
  void tree_total_counted(const TreeTotal& counted) override {
    const std::lock_guard lock(mutex_);
    total = counted;
    total_told_.notify_all();
  }
  // A safety net only: a count of a few entries takes milliseconds.
  bool wait_for_total() {
    std::unique_lock lock(mutex_);
    return total_told_.wait_for(lock, std::chrono::minutes(1), [&] { return total.has_value(); });
  }
  void entry_worked() override { ++worked; }
  void entry_printed() override { ++printed; }
  void source_bytes_taken_in(std::uint64_t bytes) override { taken_in += bytes; }
  void other_bytes_read(std::uint64_t) override {}
  void bytes_written(std::uint64_t bytes) override { written += bytes; }
  void run_finished() override { events.push_back("finished, " + counts()); }
  bool system_wanted_alone() override {
    ++wanted_alone;
    return std::exchange(held_something, false);
  }

  std::vector<std::string> events;
  // What system_wanted_alone answers the first time it is asked.
  bool held_something = false;
  std::atomic<int> wanted_alone{0};
  std::atomic<int> worked{0};
  std::atomic<int> printed{0};
  std::atomic<std::uint64_t> taken_in{0};
  std::atomic<std::uint64_t> written{0};
  std::optional<TreeTotal> total;

 private:
  std::string counts() const { return std::to_string(worked) + " worked, " + std::to_string(printed) + " printed"; }
  bool wants_total_;
  std::mutex mutex_;
  std::condition_variable total_told_;
};

// The work, with the run's end held until the count beside it is in: a run
// of a few entries would end before it.
class WaitingForTotal final : public StepWork {
 public:
  WaitingForTotal(StepWork& work, RunTold& told) : work_(work), told_(told) {}
  void perform(Step& step, const platform::WorkControl& control) override { work_.perform(step, control); }
  void undo(Step& step) override { work_.undo(step); }
  bool print_step_line(const Step& step) override { return work_.print_step_line(step); }
  bool finish_in_turn(Step& step) override {
    if (step.kind == StepKind::FOLDER_DONE && step.top_folder) {
      EXPECT_TRUE(told_.wait_for_total());
    }
    return work_.finish_in_turn(step);
  }
  bool failures_end_the_run() const override { return work_.failures_end_the_run(); }

 private:
  StepWork& work_;
  RunTold& told_;
};

// Through either executor, the bytes the mode handles reach the observer,
// from whichever thread does the work, and so does every entry done and
// printed: folders below the top, files and the name refused, not the
// folders' ends nor the top.
TEST_F(Walk, ObserverIsFedThroughEitherExecutor) {
  mixed_tree();
  for (const unsigned jobs : {1u, 16u}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs");
    WritingWork work;
    RunTold told;
    EXPECT_EQ(run_mode(source_, destination_, work, jobs, run_.context(told)), OK);
    // Three folders, six files and the name refused.
    EXPECT_EQ(told.events,
              (std::vector<std::string>{"started, writing, 0 worked, 0 printed", "finished, 10 worked, 10 printed"}));
    EXPECT_EQ(told.written, 6 * WritingWork::BYTES_A_FILE);
    EXPECT_EQ(told.taken_in, 6 * WritingWork::BYTES_A_FILE);
    EXPECT_FALSE(told.total) << "counted for an observer that wants no total";
  }
}

// Fails its first copy for want of handles, as a listing held beside the
// run can make it fail; a copy done again goes well.
class StarvedOnce final : public StepWork {
 public:
  void perform(Step& step, const platform::WorkControl&) override {
    if (step.kind != StepKind::COPY_FILE) return;
    if (performed++ == 0) {
      step.report.add(MessageId::FILE_COPY_FAILED, step.source_path, platform::Fault::NO_HANDLES);
      step.status = FAILED;
    }
  }
  void undo(Step& step) override { clear_outcome(step); }
  bool print_step_line(const Step&) override { return true; }
  bool finish_in_turn(Step& step) override {
    if (step.status != OK) ++failures_printed;
    return true;
  }
  bool failures_end_the_run() const override { return true; }

  std::atomic<int> performed{0};
  std::atomic<int> failures_printed{0};
};

// A step that failed for what the count beside the run may have held is
// done again once the count has let go, at one job too, where nothing else
// would do it again; where nothing let go, the failure stands.
TEST_F(Walk, FailureForWantOfHandlesIsDoneAgainOnceTheCountLetsGo) {
  file("a.png");
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "the count held a handle" : "nothing held beside the run");
    StarvedOnce work;
    RunTold told;
    told.held_something = held;
    EXPECT_EQ(run_mode(source_, destination_, work, 1, run_.context(told)), held ? OK : FAILED);
    EXPECT_EQ(told.wanted_alone, 1);
    EXPECT_EQ(work.performed, held ? 2 : 1);
    EXPECT_EQ(work.failures_printed, held ? 0 : 1);
  }
}

std::uint64_t file_bytes_below(const std::string& folder) {
  std::uint64_t bytes = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) bytes += entry.file_size();
  }
  return bytes;
}

// The count beside the run meets what the walk meets, folder by folder:
// its total is the entries the log shows, however the tree turns back on
// itself or leads into the destination.
TEST_F(Walk, TreeCountMeetsTheEntriesTheWalkPrints) {
  struct Tree {
    const char* name;
    void (*make)(Walk&);
    std::int64_t bytes_beyond_files;  // of files counted again through a link, less those refused
  };
  const Tree trees[] = {
      // The link's byte counted again, the refused name's not at all.
      {"a little of everything", [](Walk& walk) { walk.mixed_tree(); }, 0},
      {"a link back up",
       [](Walk& walk) {
         walk.file("a/b.png");
         walk.link("a/up", "..");
       },
       0},
      {"links into the destination",
       [](Walk& walk) {
         walk.file("a.png");
         walk.link("in", "../dst");
         walk.link("in.png", "../dst/x.png");
       },
       0},
  };
  for (const Tree& tree : trees) {
    SCOPED_TRACE(tree.name);
    fs::remove_all(source_);
    fs::create_directory(source_);
    tree.make(*this);
    for (const unsigned jobs : {1u, 16u}) {
      SCOPED_TRACE(std::to_string(jobs) + " jobs");
      fs::remove_all(destination_);
      fs::create_directory(destination_);
      write_file(destination_ + "/x.png", "in the destination");
      WritingWork writing;
      RunTold told(true);
      WaitingForTotal work(writing, told);
      EXPECT_EQ(run_mode(source_, destination_, work, jobs, run_.context(told)), OK);
      ASSERT_TRUE(told.total);
      EXPECT_EQ(told.total->entries, static_cast<std::uint64_t>(told.printed.load()));
      EXPECT_EQ(static_cast<std::int64_t>(told.total->bytes),
                static_cast<std::int64_t>(file_bytes_below(source_)) + tree.bytes_beyond_files);
    }
  }
}

// Once stopped it counts nothing more and tells no total, so a run that
// wanted the system alone never hears a count made without it; left to run,
// it tells its total once.
TEST_F(Walk, TreeCountStoppedTellsNoTotal) {
  mixed_tree();
  std::mutex mutex;
  std::condition_variable counted;
  std::optional<TreeTotal> told;
  const auto tell = [&](const TreeTotal& total) {
    const std::lock_guard lock(mutex);
    told = total;
    counted.notify_all();
  };
  {
    TreeCount count(source_, destination_, run_.stop, tell);
    EXPECT_FALSE(count.stop()) << "was counting before it started";
    ASSERT_TRUE(count.start());
  }
  EXPECT_FALSE(told);
  TreeCount count(source_, destination_, run_.stop, tell);
  ASSERT_TRUE(count.start());
  std::unique_lock lock(mutex);
  // A safety net only: the count of ten entries takes milliseconds.
  ASSERT_TRUE(counted.wait_for(lock, std::chrono::minutes(1), [&] { return told.has_value(); }));
  EXPECT_EQ(told->entries, 10u);
}

}  // namespace
}  // namespace pagemigrate::testing
