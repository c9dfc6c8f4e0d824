// Interruptions from outside. A signal sent at moments drawn from a fixed
// seed, while the tool migrates a site of two thousand small files and a
// few large ones, must leave every destination file either absent or byte
// for byte what a whole run writes, and a log that is the whole run's up to
// where it stopped, then the interrupted message. A closed pipe on standard
// output must not stop the migration at all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/console.h"
#include "platform/platform.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::format_message;
using pagemigrate::MessageId;
using pagemigrate::testing::write_file;

constexpr std::uint32_t SEED = 20261220;
// Wine takes milliseconds for each file the tool opens.
std::size_t folders() { return tool_is_windows() ? 3 : 25; }
constexpr std::size_t FILES_PER_FOLDER = 50;
constexpr std::size_t PAGES_PER_FOLDER = 30;
constexpr std::size_t LARGE_SIZE = 8 * 1024 * 1024;
const std::string COUNT = "2";

// Each start of Wine costs the better part of a second.
int repetitions() { return tool_is_windows() ? 10 : 50; }

// Wine turns only SIGINT into a console event (Ctrl+C); SIGTERM and SIGHUP
// end a Wine process at once, with no handler run.
std::vector<int> stopping_signals() {
  if (tool_is_windows()) return {SIGINT};
  return {SIGINT, SIGTERM, SIGHUP};
}

std::string noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() >> 24);
  return bytes;
}

std::string page_text(std::size_t size, std::size_t number) {
  std::string page = "<HTML>\n<!--PELMAR start-->\n<P>old menu</P>\n<!--PELMAR end-->\n";
  for (std::size_t line = 0; page.size() < size; ++line) {
    page += line % 9 == 0 ? "<BODY id=" + std::to_string(line) + ">\n"
                          : "<P>page " + std::to_string(number) + ", line " + std::to_string(line) + "</P>\r\n";
  }
  return page + "</HTML>\n";
}

std::string two_digits(std::size_t n) {
  std::string digits = std::to_string(n);
  if (n < 10) digits.insert(0, 1, '0');
  return digits;
}

void make_site(const TempRoot& root) {
  write_file(root.host_expand("{ins}"), "<P>new menu</P>\n<P>second</P>\n");
  for (std::size_t f = 0; f < folders(); ++f) {
    const std::string folder = root.host_expand("{src}/f" + two_digits(f) + "/");
    for (std::size_t n = 0; n < FILES_PER_FOLDER; ++n) {
      const auto seed = static_cast<std::uint32_t>(f * 100 + n);
      write_file(folder + "d" + two_digits(n) + ".dat", noise((f * 131 + n * 17) % 3000, seed));
    }
    for (std::size_t n = 0; n < PAGES_PER_FOLDER; ++n) {
      write_file(folder + "p" + two_digits(n) + ".html", page_text(500 + (n * 97) % 2500, n));
    }
  }
  // Not what a folder being made has (0700), so a folder whose end was
  // never done shows.
  for (std::size_t f = 0; f < folders(); ++f) ::chmod(root.host_expand("{src}/f" + two_digits(f)).c_str(), 0750);
  write_file(root.host_expand("{src}/big_a.bin"), noise(LARGE_SIZE, 1));
  write_file(root.host_expand("{src}/f01/big_b.bin"), noise(LARGE_SIZE, 2));
  write_file(root.host_expand("{src}/f02/large.html"), page_text(LARGE_SIZE, 0));
  ::mkdir(root.host_expand("{dst}").c_str(), 0755);
}

// A message's text as printed: its LF as CR LF.
std::string printed(MessageId id) {
  std::string text = format_message(id, "");
  text.insert(text.size() - 1, 1, '\r');
  return text;
}

const std::string INTERRUPTED_LINE = printed(MessageId::RUN_INTERRUPTED);

// One line of a whole run's log, and the destination file its step makes.
struct Step {
  std::string line;
  std::string file;              // relative to {dst} with '/'; empty for a folder
  std::string folder;            // the same, for a folder made
  bool announced_first = false;  // a copy's line comes before the copy
};

// A whole run's log read back into its steps; names in the site are ASCII,
// so each backslash the tool printed is a separator.
std::vector<Step> steps_of(const std::string& out, const std::string& tool_source,
                           const std::string& tool_destination) {
  const auto relative_to = [](const std::string& top, const std::string& path) {
    std::string name = path.substr(top.size() + 1);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
  };
  const auto relative = [&](const std::string& source_path) { return relative_to(tool_source, source_path); };
  const std::string converted = printed(MessageId::PAGE_CONVERTED);
  const std::string not_converted = printed(MessageId::PAGE_NOT_CONVERTED);
  std::vector<Step> steps;
  for (const std::string& line : lines_of(out)) {
    Step step;
    step.line = line;
    if (line.starts_with("MKDIR ")) {
      step.folder = relative_to(tool_destination, line.substr(6, line.size() - 8));
      step.announced_first = true;
    } else if (line.starts_with("COPY ")) {
      step.file = relative(line.substr(5, line.find(' ', 5) - 5));
      step.announced_first = true;
    } else if (line.ends_with(converted)) {
      step.file = relative(line.substr(0, line.size() - converted.size()));
    } else if (line.ends_with(not_converted)) {
      step.file = relative(line.substr(0, line.size() - not_converted.size()));
    }
    steps.push_back(step);
  }
  return steps;
}

// The site, migrated once whole for reference; made when a test first needs
// it, since it takes a while. Each run after gets {dst} empty again.
struct Site {
  Site() {
    make_site(root);
    RunOptions options;
    options.timeout = std::chrono::seconds(300);
    whole = run_tool(arguments(), options);
    reference = snapshot(root.host_expand("{dst}"));
    steps = steps_of(whole.out, root.expand("{src}"), root.expand("{dst}"));
    empty_destination();
  }

  std::vector<std::string> arguments() const {
    return {root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}"), COUNT};
  }
  void empty_destination() const { remove_contents(root.host_expand("{dst}")); }
  Tree destination() const { return snapshot(root.host_expand("{dst}")); }

  TempRoot root;
  RunResult whole;
  Tree reference;
  std::vector<Step> steps;
};

const Site& site() {
  static const Site made;
  return made;
}

::testing::AssertionResult site_migrated(const Site& s) {
  if (!s.whole.started) return ::testing::AssertionFailure() << s.whole.start_error;
  if (!s.whole.exited || s.whole.exit_status != SUCCESS) {
    return ::testing::AssertionFailure() << "the whole run failed: " << escaped(s.whole.out);
  }
  return ::testing::AssertionSuccess();
}

// The files the log says are done must be there, and at most one more, the
// one being written when the stop came; each one the whole run's own. Every
// folder there is one the log shows, with its source's bits. Answers how
// many of the whole run's steps the log shows.
std::size_t expect_whole_or_absent(const Site& s, const std::string& log) {
  std::size_t done_lines = 0;
  std::string prefix;
  while (done_lines < s.steps.size() && log.starts_with(prefix + s.steps[done_lines].line)) {
    prefix += s.steps[done_lines++].line;
  }
  EXPECT_TRUE(log == prefix + INTERRUPTED_LINE)
      << "not the whole run's log up to a step, then the message; after step " << done_lines << ":\n"
      << escaped(log.substr(prefix.size()));
  std::set<std::string> done;
  std::set<std::string> folders_shown;
  for (std::size_t i = 0; i < done_lines; ++i) {
    const Step& step = s.steps[i];
    if (!step.folder.empty()) folders_shown.insert(step.folder);
    // At -j 1 a copy's line comes before the copy; with more jobs, a step's
    // lines come once it is done.
    const bool in_flight = tool_jobs() <= 1 && step.announced_first && i + 1 == done_lines;
    if (!step.file.empty() && !in_flight) done.insert(step.file);
  }
  std::size_t unlogged = 0;
  for (const auto& [path, node] : s.destination()) {
    const auto wanted = s.reference.find(path);
    if (wanted == s.reference.end() || wanted->second.kind != node.kind) {
      ADD_FAILURE() << escaped(path) << " is not what a whole run makes";
      continue;
    }
    if (node.kind == NodeKind::FOLDER) {
      // At -j 1 a folder's line comes before it is made.
      EXPECT_TRUE(folders_shown.count(path) != 0) << escaped(path) << " was made ahead of the log and kept";
      if (!tool_is_windows()) {
        EXPECT_EQ(node.mode, wanted->second.mode) << escaped(path) << " did not get its source's bits";
      }
      continue;
    }
    if (node.kind != NodeKind::FILE) continue;
    EXPECT_TRUE(node.bytes == wanted->second.bytes) << escaped(path) << " holds " << node.bytes.size()
                                                    << " bytes, not the whole run's " << wanted->second.bytes.size();
    if (done.erase(path) == 0) ++unlogged;
  }
  // A run ahead of its log takes back every step it has not printed.
  EXPECT_LE(unlogged, tool_jobs() > 1 ? 0u : 1u) << "more than the file being written is there beyond the log";
  for (const std::string& path : done) ADD_FAILURE() << escaped(path) << " was done, and is gone";
  return done_lines;
}

void expect_whole_run(const Site& s, const RunResult& run, int status) {
  EXPECT_TRUE(run.exited && run.exit_status == status) << "exit " << run.exit_status << ", signal " << run.signal;
  const std::string difference = tree_difference(s.reference, s.destination());
  EXPECT_TRUE(difference.empty()) << difference;
}

void expect_interrupted(const RunResult& run, int signal_number) {
  ASSERT_TRUE(run.started) << run.start_error;
  if (tool_is_windows()) {
    EXPECT_TRUE(run.exited && run.exit_status == FAILURE) << "exit " << run.exit_status << ", signal " << run.signal;
  } else {
    EXPECT_FALSE(run.exited) << "exit " << run.exit_status;
    EXPECT_EQ(run.signal, signal_number);
  }
  EXPECT_EQ(run.err, "");
}

TEST(Interruption, SignalAtSeededMomentsLeavesEveryFileWholeOrAbsent) {
  const Site& s = site();
  ASSERT_TRUE(site_migrated(s));
  std::mt19937 random(SEED);
  const std::vector<int> signals = stopping_signals();
  const auto span = s.whole.output_time;
  int interrupted = 0;
  int cut_short = 0;
  for (int run_number = 0; run_number < repetitions(); ++run_number) {
    const int signal_number = signals[random() % signals.size()];
    const auto delay = span * static_cast<int>(random() % 1000) / 1000;
    SCOPED_TRACE("run " + std::to_string(run_number) + ", signal " + std::to_string(signal_number) + " after " +
                 std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) + " us");
    RunOptions options;
    options.signal = signal_number;
    options.send_signal_now = [delay](Clock::duration since) { return since >= delay; };
    const RunResult run = run_tool(s.arguments(), options);
    ASSERT_TRUE(run.started) << run.start_error;
    if (run.exited && run.exit_status == SUCCESS) {
      // The signal came after the run's last step.
      EXPECT_TRUE(run.out == s.whole.out);
      expect_whole_run(s, run, SUCCESS);
    } else {
      ++interrupted;
      expect_interrupted(run, signal_number);
      if (expect_whole_or_absent(s, run.out) < s.steps.size()) ++cut_short;
    }
    s.empty_destination();
    if (HasFailure()) break;
  }
  RecordProperty("interrupted_runs", interrupted);
  std::cout << interrupted << " of " << repetitions() << " runs were interrupted, " << cut_short << " part-way\n";
  // The moments are spread over the whole run's output, so most runs are
  // stopped part-way; a tool that did everything first and died by the
  // signal after would have none.
  if (!HasFailure()) {
    EXPECT_GE(cut_short, repetitions() / 4) << "too few runs were stopped part-way to show anything";
  }
}

TEST(Interruption, IgnoredSignalStaysIgnored) {
  if (tool_is_windows()) {
    GTEST_SKIP() << "Wine turns SIGINT into Ctrl+C even where the signal is ignored; a Windows process started "
                    "with Ctrl+C ignored never has its handler called";
  }
  const Site& s = site();
  ASSERT_TRUE(site_migrated(s));
  RunOptions options;
  options.ignored_signal = SIGINT;
  // At its first output: with many jobs the log may come in a few bursts
  // at the end, too late for a moment measured on a run of one job.
  options.signal = SIGINT;
  const RunResult run = run_tool(s.arguments(), options);
  ASSERT_TRUE(run.started) << run.start_error;
  EXPECT_TRUE(run.signal_sent);
  EXPECT_TRUE(run.out == s.whole.out) << escaped(run.out.substr(run.out.size() > 200 ? run.out.size() - 200 : 0));
  expect_whole_run(s, run, SUCCESS);
  s.empty_destination();
}

// A locale whose character table is a FIFO with no writer holds the tool
// where it reads the locale, its first work, until a signal breaks the open
// off: a known point after main has begun.
class LocaleHeldOpen {
 public:
  explicit LocaleHeldOpen(const TempRoot& root) : folder_(root.host_expand("{root}/locales")) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    std::filesystem::copy("/usr/lib/locale/C.utf8", folder_ + "/xx_XX.UTF-8", std::filesystem::copy_options::recursive,
                          error);
    std::filesystem::remove(folder_ + "/xx_XX.UTF-8/LC_CTYPE", error);
    made_ = !error && ::mkfifo((folder_ + "/xx_XX.UTF-8/LC_CTYPE").c_str(), 0644) == 0;
  }
  bool made() const { return made_; }
  std::vector<std::string> environment() const { return {"LOCPATH=" + folder_, "LC_ALL=xx_XX.UTF-8"}; }

 private:
  std::string folder_;
  bool made_ = false;
};

// Whether the tool is blocked in an open, as Linux shows it; only the FIFO
// can hold an open of the tool's.
bool blocked_in_open(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return static_cast<bool>(call >> number) && number == SYS_openat;
}

// A stop asked for once main has begun is always reported: the handlers
// are in place before anything else the tool does.
TEST(Interruption, AtTheStartIsReported) {
  if (tool_is_windows()) GTEST_SKIP() << "a locale held open is glibc's";
  const TempRoot root;
  const LocaleHeldOpen locale(root);
  if (!locale.made()) GTEST_SKIP() << "no C.utf8 locale to copy";
  RunOptions options;
  options.environment = locale.environment();
  options.signal = SIGINT;
  options.send_signal_when = [](const RunningTool& tool) { return blocked_in_open(tool.pid); };
  const RunResult run = run_tool({"--version"}, options);
  ASSERT_TRUE(run.started) << run.start_error;
  ASSERT_TRUE(run.signal_sent) << "the tool was never seen reading its locale";
  EXPECT_FALSE(run.exited) << "exit " << run.exit_status;
  EXPECT_EQ(run.signal, SIGINT);
  // In Shift_JIS or in UTF-8, as the tool made out the locale it was held
  // reading.
  EXPECT_TRUE(run.out.ends_with(INTERRUPTED_LINE) || run.out.ends_with("処理が中断されました。\r\n"))
      << escaped(run.out);
}

// As "pagemigrate ... | head -1": head reads a line and goes.
TEST(Interruption, ClosedPipeLetsTheMigrationComplete) {
  const Site& s = site();
  ASSERT_TRUE(site_migrated(s));
  RunOptions options;
  options.close_stdout_after_first_line = true;
  const RunResult run = run_tool(s.arguments(), options);
  ASSERT_TRUE(run.started) << run.start_error;
  EXPECT_TRUE(s.whole.out.starts_with(run.out));
  EXPECT_EQ(run.err, "");
  expect_whole_run(s, run, FAILURE);
  s.empty_destination();
}

// The steps that take long, each caught part-way: the signal is sent once
// the file being written has grown to a given size. No name shows that file
// until it is whole, so it is found where it is: under a temporary name in
// the destination, or among the tool's open files, unnamed.

bool size_within(const std::string& path, off_t at_least, off_t below) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= at_least && info.st_size < below;
}

bool temporary_file_holds(const std::string& destination, off_t at_least, off_t below) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator entry(destination, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (pagemigrate::platform::is_temporary_name(name) && size_within(entry->path().string(), at_least, below)) {
      return true;
    }
  }
  return false;
}

// What can be read of a process's command line. A process that ends while
// it is read gives ESRCH, which a stream would throw from its iterator.
std::string command_line_of(const std::string& process_folder) {
  std::string bytes;
  const int fd = ::open((process_folder + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char piece[4096];
  for (ssize_t got; (got = ::read(fd, piece, sizeof piece)) > 0;) bytes.append(piece, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

// A process whose arguments name the destination, with a file open in it.
bool open_file_holds(const std::string& destination, off_t at_least, off_t below) {
  std::error_code error;
  for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
       process.increment(error)) {
    const std::string folder = process->path().string();
    if (command_line_of(folder).find(destination) == std::string::npos) continue;
    std::error_code fd_error;
    for (std::filesystem::directory_iterator fd(folder + "/fd", fd_error), fds_end; !fd_error && fd != fds_end;
         fd.increment(fd_error)) {
      std::error_code link_error;
      const std::string target = std::filesystem::read_symlink(fd->path(), link_error).string();
      if (!link_error && target.starts_with(destination) && size_within(fd->path().string(), at_least, below)) {
        return true;
      }
    }
  }
  return false;
}

std::function<bool(Clock::duration)> once_file_in_making_holds(std::string destination, off_t at_least, off_t below) {
  return [destination = std::move(destination), at_least, below](Clock::duration) {
    return temporary_file_holds(destination, at_least, below) || open_file_holds(destination, at_least, below);
  };
}

bool fill_with_data(const std::string& path, off_t size) {
  const std::string piece(1 << 20, 'x');
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  bool written = true;
  for (off_t at = 0; written && at < size; at += static_cast<off_t>(piece.size())) {
    written = ::write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
  }
  return ::close(fd) == 0 && written;
}

// A page that takes long to write, and a copy that takes long to make, each
// stopped part-way. What the log showed is left, and nothing of the step.
struct LongStep {
  std::string name = {};
  std::string windows_skip = {};  // why the Windows build cannot show it, if it cannot
  int signal = 0;                 // on POSIX; Wine turns only SIGINT into a console event
  std::vector<Node> tree = {};    // in base_tree() beside src/a.png
  std::string count = {};         // the fourth argument, if any
  std::string big_file = {};      // made in src, of data all through, BIG_FILE_SIZE long
  off_t at_least = 0, below = 0;  // the size at which the step is caught
  // A copy's line comes before the copy at -j 1; with more jobs, as a
  // page's always does, once the work is done, which it never is.
  bool line_before_the_work = false;
};

void PrintTo(const LongStep& step, std::ostream* out) { *out << step.name; }

// Data all through: a sparse file's copy would keep its holes and be done
// at once.
constexpr off_t BIG_FILE_SIZE = off_t{256} << 20;

class InterruptedStep : public ::testing::TestWithParam<LongStep> {};

TEST_P(InterruptedStep, IsRemoved) {
  const LongStep& step = GetParam();
  if (tool_is_windows() && !step.windows_skip.empty()) GTEST_SKIP() << step.windows_skip;
  const TempRoot root;
  std::vector<Node> tree = step.tree;
  tree.push_back(file("src/a.png", PICTURE));
  make_tree(root.path(), base_tree(tree), [&](std::string_view text) { return root.host_expand(text); });
  if (!step.big_file.empty()) {
    const std::string source = root.host_expand("{src}/" + step.big_file);
    write_file(source, "");
    ASSERT_TRUE(fill_with_data(source, BIG_FILE_SIZE));
  }
  RunOptions options;
  options.signal = tool_is_windows() ? SIGINT : step.signal;
  options.send_signal_now = once_file_in_making_holds(root.host_expand("{dst}"), step.at_least, step.below);
  std::vector<std::string> arguments = {root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}")};
  if (!step.count.empty()) arguments.push_back(step.count);
  const RunResult run = run_tool(arguments, options);
  if (!step.big_file.empty() && !run.signal_sent) {
    GTEST_SKIP() << "the copy was whole before it was seen part-way, as where extents are shared";
  }
  expect_interrupted(run, options.signal);
  std::vector<Out> lines = {copy_line("{src}\\a.png", "{dst}")};
  if (step.line_before_the_work && tool_jobs() <= 1) lines.push_back(copy_line("{src}\\" + step.big_file, "{dst}"));
  EXPECT_TRUE(run.out == expected_output(lines, root) + INTERRUPTED_LINE) << escaped(run.out);
  const std::string difference =
      tree_difference(Tree{{"a.png", file("a.png", PICTURE)}}, snapshot(root.host_expand("{dst}")));
  EXPECT_TRUE(difference.empty()) << difference;
}

// The page: each body line is followed by a hundred million line-break
// tags, 600 MB that would take the better part of a second.
INSTANTIATE_TEST_SUITE_P(, InterruptedStep,
                         ::testing::Values(LongStep{.name = "PageBeingWritten",
                                                    .signal = SIGTERM,
                                                    .tree = {file("src/long.html", PAGE)},
                                                    .count = "100000000",
                                                    .at_least = 4 << 20,
                                                    .below = 1 << 30,
                                                    .line_before_the_work = false},
                                           LongStep{.name = "CopyBeingMade",
                                                    .windows_skip = "Wine's CopyFileExA ignores its cancel flag: the "
                                                                    "copy runs to its end and the whole file stays",
                                                    .signal = SIGHUP,
                                                    .big_file = "big.bin",
                                                    .at_least = 8 << 20,
                                                    .below = BIG_FILE_SIZE,
                                                    .line_before_the_work = true}),
                         [](const ::testing::TestParamInfo<LongStep>& step) { return step.param.name; });

// Killed outright, the tool has no chance to clean up: SIGKILL, the
// out-of-memory killer or a crash. Every file under a name the migration
// gives must still be whole, as a whole run makes it; a temporary name may be
// left. Both ways of keeping a file nameless until it is whole are run: the
// system's unnamed files, and temporary names where those are refused.

struct ToolVariant {
  std::string name;
  std::vector<std::string> command;
};

std::vector<ToolVariant> tool_variants() {
  std::vector<ToolVariant> variants = {{"the tool", tool_command()}};
  // The Windows build knows only temporary names.
  if (!tool_is_windows()) variants.push_back({"unnamed files refused", {PAGEMIGRATE_WITHOUT_UNNAMED_FILES_PATH}});
  return variants;
}

RunResult run_variant(const ToolVariant& variant, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
  std::vector<std::string> words = variant.command;
  if (const unsigned jobs = tool_jobs(); jobs != 0) words.insert(words.end(), {"-j", std::to_string(jobs)});
  words.insert(words.end(), arguments.begin(), arguments.end());
  return run_command(words, options);
}

bool is_temporary_path(const std::string& path) {
  return pagemigrate::platform::is_temporary_name(path.substr(path.find_last_of('/') + 1));
}

// Answers whether the destination holds less than the whole run's.
bool expect_only_whole_files(const Tree& reference, const Tree& destination) {
  std::size_t matched = 0;
  for (const auto& [path, node] : destination) {
    if (node.kind == NodeKind::FILE && is_temporary_path(path)) continue;
    const auto wanted = reference.find(path);
    if (wanted == reference.end() || wanted->second.kind != node.kind) {
      ADD_FAILURE() << escaped(path) << " is not what a whole run makes";
      continue;
    }
    ++matched;
    if (node.kind != NodeKind::FILE) continue;
    EXPECT_TRUE(node.bytes == wanted->second.bytes) << escaped(path) << " holds " << node.bytes.size()
                                                    << " bytes, not the whole run's " << wanted->second.bytes.size();
    if (!tool_is_windows() && wanted->second.mode) {
      EXPECT_EQ(node.mode, wanted->second.mode) << escaped(path) << " has other bits";
    }
  }
  return matched < reference.size();
}

void expect_killed(const RunResult& run) {
  ASSERT_TRUE(run.started) << run.start_error;
  EXPECT_FALSE(run.exited) << "exit " << run.exit_status;
  EXPECT_EQ(run.signal, SIGKILL);
}

TEST(Killed, AtSeededMomentsLeavesOnlyWholeFilesUnderTheirNames) {
  const Site& s = site();
  ASSERT_TRUE(site_migrated(s));
  for (const ToolVariant& variant : tool_variants()) {
    SCOPED_TRACE(variant.name);
    std::mt19937 random(SEED);
    int cut_short = 0;
    const int runs = repetitions() / 2;
    for (int run_number = 0; run_number < runs; ++run_number) {
      const auto delay = s.whole.output_time * static_cast<int>(random() % 1000) / 1000;
      SCOPED_TRACE("run " + std::to_string(run_number) + ", killed after " +
                   std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) + " us");
      RunOptions options;
      options.signal = SIGKILL;
      options.send_signal_now = [delay](Clock::duration since) { return since >= delay; };
      const RunResult run = run_variant(variant, s.arguments(), options);
      ASSERT_TRUE(run.started) << run.start_error;
      if (!(run.exited && run.exit_status == SUCCESS)) {
        expect_killed(run);
        if (expect_only_whole_files(s.reference, s.destination())) ++cut_short;
      }
      s.empty_destination();
      if (HasFailure()) return;
    }
    EXPECT_GE(cut_short, runs / 4) << "too few runs were killed part-way to show anything";
  }
}

// A large page and a large copy, each killed while it is being written.
struct Large {
  std::string name;
  std::string file;
  std::string count;
};

TEST(Killed, WhileALargeFileIsWrittenLeavesNothingUnderItsName) {
  const std::vector<Large> cases = {{"page", "long.html", "100000000"}, {"copy", "big.bin", "0"}};
  constexpr off_t SIZE = off_t{256} << 20;
  for (const ToolVariant& variant : tool_variants()) {
    for (const Large& large : cases) {
      SCOPED_TRACE(variant.name + ", " + large.name);
      const TempRoot root;
      make_tree(root.path(), base_tree({file("src/a.png", PICTURE), file("src/long.html", PAGE)}),
                [&](std::string_view text) { return root.host_expand(text); });
      if (large.file == "big.bin") {
        ::unlink(root.host_expand("{src}/long.html").c_str());
        write_file(root.host_expand("{src}/big.bin"), "");
        ASSERT_TRUE(fill_with_data(root.host_expand("{src}/big.bin"), SIZE));
      }
      RunOptions options;
      options.signal = SIGKILL;
      options.send_signal_now = once_file_in_making_holds(root.host_expand("{dst}"), 4 << 20, SIZE);
      const RunResult run = run_variant(
          variant, {root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}"), large.count}, options);
      if (!run.signal_sent) {
        ADD_FAILURE() << "the file was whole before it was seen part-way";
        continue;
      }
      expect_killed(run);
      const Tree left = snapshot(root.host_expand("{dst}"));
      EXPECT_EQ(left.count(large.file), 0u) << "a part of " << large.file << " is under its name";
      expect_only_whole_files(Tree{{"a.png", file("a.png", PICTURE)}}, left);
    }
  }
}

}  // namespace
