// Updates that cannot be rows: a destination left untouched down to its
// inodes, updates stopped part-way by a signal or killed, a reader beside a
// running update, and a destination that fills up, at one job and at many.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/console.h"
#include "platform/platform.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tmpfs_mount.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"
#include "tests/e2e/update_case.h"

namespace pagemigrate::e2e {
namespace {

using enum MessageId;
using testing::write_file;

const std::string COUNT = "2";

std::vector<std::string> expanded(const TempRoot& root, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const std::string& arg : args) words.push_back(root.expand(arg));
  return words;
}

RunResult run_in(const TempRoot& root, const std::vector<std::string>& args, RunOptions options = {}) {
  options.working_folder = root.path();
  options.timeout = std::chrono::seconds(300);
  return run_tool(expanded(root, args), options);
}

std::vector<std::string> migration_of(const std::string& source, const std::string& destination) {
  return {source, destination, "{ins}", COUNT};
}

const std::vector<std::string> UPDATE = {"--update", "--delete", "{src}", "{dst}", "{ins}", COUNT};

// --- Left untouched ------------------------------------------------------

struct Stamp {
  ino_t inode;
  timespec modified;
  timespec changed;
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Every entry under the folder, and the folder itself: a file written in
// place, renamed over or given its bits again, or a name made and removed
// in a folder, shows in one of these.
std::map<std::string, Stamp> stamps_under(const std::string& folder) {
  std::map<std::string, Stamp> stamps;
  std::vector<std::string> paths = {""};
  for (const auto& [path, node] : snapshot(folder)) paths.push_back(path);
  for (const std::string& path : paths) {
    struct stat info {};
    const std::string full = path.empty() ? folder : folder + "/" + path;
    if (::lstat(full.c_str(), &info) == 0) stamps[path] = {info.st_ino, info.st_mtim, info.st_ctim};
  }
  return stamps;
}

TEST(UpdateOfAMigratedTree, PrintsNothingAndTouchesNothing) {
  const TempRoot root;
  make_tree(root.path(),
            base_tree({file("src/a.png", PICTURE), file("src/b/p.html", PAGE), file("src/b/q.htm", PLAIN_PAGE),
                       file("src/b/e/deep.png", "deep"), folder("src/f"), file("src/c.txt", "c")}),
            [&](std::string_view text) { return root.host_expand(text); });
  const RunResult migrated = run_in(root, migration_of("{src}", "{dst}"));
  ASSERT_TRUE(migrated.exited && migrated.exit_status == SUCCESS) << readable_lines(migrated.out);
  const std::map<std::string, Stamp> before = stamps_under(root.host_expand("{dst}"));
  ASSERT_EQ(before.size(), 9u);

  const RunResult run = run_in(root, UPDATE);
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exit_status, SUCCESS);
  EXPECT_EQ(run.out, "") << readable_lines(run.out);
  EXPECT_EQ(run.err, "");
  const std::map<std::string, Stamp> after = stamps_under(root.host_expand("{dst}"));
  for (const auto& [path, stamp] : before) {
    const auto found = after.find(path);
    if (found == after.end()) {
      ADD_FAILURE() << escaped(path) << " is gone";
      continue;
    }
    EXPECT_EQ(found->second.inode, stamp.inode) << escaped(path) << " was replaced";
    EXPECT_TRUE(same_time(found->second.modified, stamp.modified)) << escaped(path) << " was written";
    EXPECT_TRUE(same_time(found->second.changed, stamp.changed)) << escaped(path) << " had its bits or names changed";
  }
  EXPECT_EQ(after.size(), before.size());
}

// --- A generated site, changed ------------------------------------------

// Wine takes milliseconds for each file the tool opens.
std::size_t site_folders() { return tool_is_windows() ? 2 : 10; }
constexpr std::size_t FILES_PER_FOLDER = 60;
constexpr std::size_t PAGES_PER_FOLDER = 12;

std::string noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() >> 24);
  return bytes;
}

std::string page_text(std::size_t lines, const std::string& words) {
  std::string page = "<HTML>\n<!--PELMAR start-->\n<P>old menu</P>\n<!--PELMAR end-->\n";
  for (std::size_t line = 0; line < lines; ++line) {
    page +=
        line % 9 == 0 ? "<BODY id=" + std::to_string(line) + ">\n" : "<P>" + words + std::to_string(line) + "</P>\n";
  }
  return page + "</HTML>\n";
}

// "d07.dat" from "d", 7 and ".dat".
std::string numbered(std::string_view prefix, std::size_t n, std::string_view suffix) {
  std::string name(prefix);
  if (n < 10) name += '0';
  return name.append(std::to_string(n)).append(suffix);
}

// The old source under {root}/old, the new one under {src}: most files
// changed, each of another size, some gone, some added, a folder added.
void write_sources(const TempRoot& root) {
  write_file(root.host_expand("{ins}"), "<P>new menu</P>\n<P>second</P>\n");
  for (std::size_t f = 0; f < site_folders(); ++f) {
    const std::string name = numbered("f", f, "/");
    for (std::size_t n = 0; n < FILES_PER_FOLDER; ++n) {
      const std::string file_name = name + numbered("d", n, ".dat");
      const auto seed = static_cast<std::uint32_t>(f * 1000 + n);
      write_file(root.host_expand("{root}/old/" + file_name), noise(500 + (f * 131 + n * 17) % 2500, seed));
      if (n % 7 == 6) continue;
      const bool changed = n % 4 != 3;
      write_file(root.host_expand("{src}/" + file_name),
                 noise(changed ? 700 + (n * 53) % 2600 : 500 + (f * 131 + n * 17) % 2500, changed ? seed + 7 : seed));
    }
    for (std::size_t n = 0; n < PAGES_PER_FOLDER; ++n) {
      const std::string page_name = name + numbered("p", n, ".html");
      write_file(root.host_expand("{root}/old/" + page_name), page_text(20 + n * 7, "old words "));
      write_file(root.host_expand("{src}/" + page_name), page_text(20 + n * 11, n % 2 == 0 ? "new " : "old words "));
    }
    write_file(root.host_expand("{src}/" + name + "n.dat"), noise(900, static_cast<std::uint32_t>(f)));
  }
  write_file(root.host_expand("{src}/new/a.dat"), "a");
  write_file(root.host_expand("{src}/new/b.html"), page_text(30, "added "));
  ::mkdir(root.host_expand("{dst}").c_str(), 0755);
  ::mkdir(root.host_expand("{root}/fresh").c_str(), 0755);
}

// A printed line's entry in the destination, relative to it with '/', for
// each line that stands for a change; nothing for any other line.
std::optional<std::string> changed_entry(const std::string& line, const TempRoot& root) {
  const std::string source = root.expand("{src}") + "\\";
  const std::string destination = root.expand("{dst}") + "\\";
  const auto after = [&](const std::string& text, const std::string& top) {
    return text.starts_with(top) ? std::optional<std::string>(text.substr(top.size())) : std::nullopt;
  };
  std::optional<std::string> found;
  for (const std::string_view word : {"MKDIR ", "DEL ", "RMDIR ", "ATTRIB "}) {
    if (line.starts_with(word)) found = after(line.substr(word.size(), line.size() - word.size() - 2), destination);
  }
  if (line.starts_with("COPY ")) found = after(line.substr(5, line.find(' ', 5) - 5), source);
  for (const MessageId id : {PAGE_CONVERTED, PAGE_NOT_CONVERTED}) {
    const std::string tail = testing::with_crlf(format_message(id, ""));
    if (line.ends_with(tail)) found = after(line.substr(0, line.size() - tail.size()), source);
  }
  if (found) std::replace(found->begin(), found->end(), '\\', '/');
  return found;
}

// What the destination holds after a run whose log is these lines: the new
// entry for each line printed, the old one for every other.
Tree after_log(const Tree& old_tree, const Tree& new_tree, const std::vector<std::string>& lines,
               const TempRoot& root) {
  Tree expected = old_tree;
  for (const std::string& line : lines) {
    const std::optional<std::string> entry = changed_entry(line, root);
    if (!entry) continue;
    if (const auto made = new_tree.find(*entry); made != new_tree.end()) {
      expected[*entry] = made->second;
    } else {
      std::erase_if(expected,
                    [&](const auto& node) { return node.first == *entry || node.first.starts_with(*entry + "/"); });
    }
  }
  return expected;
}

bool is_temporary_path(const std::string& path) {
  return platform::is_temporary_name(path.substr(path.find_last_of('/') + 1));
}

// The printed message of the signal, CR LF and all.
std::string interrupted_line() { return testing::with_crlf(format_message(RUN_INTERRUPTED, "")); }

// A site migrated old and new once, for reference, and the log and time of
// a whole update from the one to the other.
struct ChangedSite {
  ChangedSite() {
    write_sources(root);
    if (!migrate("{root}/old", "{dst}") || !migrate("{src}", "{root}/fresh", &fresh_migration_time)) return;
    old_tree = destination();
    new_tree = snapshot(root.host_expand("{root}/fresh"));
    whole = run_in(root, UPDATE);
    ready = whole.exited && whole.exit_status == SUCCESS;
  }

  bool migrate(const std::string& from, const std::string& to, Clock::duration* log_time = nullptr) {
    const RunResult run = run_in(root, migration_of(from, to));
    if (log_time != nullptr) *log_time = run.output_time;
    if (!run.exited || run.exit_status != SUCCESS)
      error += "migration into " + to + " failed:\n" + readable_lines(run.out);
    return error.empty();
  }
  // {dst} as the migration of the old source makes it.
  void reset() {
    remove_contents(root.host_expand("{dst}"));
    migrate("{root}/old", "{dst}");
  }
  Tree destination() const { return snapshot(root.host_expand("{dst}")); }

  TempRoot root;
  std::string error;
  Tree old_tree;
  Tree new_tree;
  RunResult whole;
  Clock::duration fresh_migration_time{};  // from the first line of its log to the last
  bool ready = false;
};

// Made when a test first needs it, since it takes a while; each test
// starts with {dst} as the old source's migration.
ChangedSite& site_for_test() {
  static ChangedSite made;
  return made;
}

bool same_node(const Node& expected, const Node& actual) {
  return tree_difference(Tree{{"", expected}}, Tree{{"", actual}}).empty();
}

// A folder made and never ended keeps the bits it was made with until an
// update gives it its own: a kill leaves no chance to.
bool same_after_a_kill(const Node& expected, const Node& actual) {
  if (expected.kind == NodeKind::FOLDER) return actual.kind == NodeKind::FOLDER;
  return same_node(expected, actual);
}

void expect_ended_by(const RunResult& run, int signal_number) {
  ASSERT_TRUE(run.started) << run.start_error;
  if (signal_number != SIGKILL && tool_is_windows()) {
    EXPECT_TRUE(run.exited && run.exit_status == FAILURE) << "exit " << run.exit_status << ", signal " << run.signal;
  } else {
    EXPECT_FALSE(run.exited) << "exit " << run.exit_status;
    EXPECT_EQ(run.signal, signal_number);
  }
  EXPECT_EQ(run.err, "");
}

// An update after whatever was left completes the work: the destination is
// the new source's migration, and a verify finds nothing.
void expect_completed_by_an_update(ChangedSite& s) {
  const RunResult again = run_in(s.root, UPDATE);
  ASSERT_TRUE(again.exited) << "ended by signal " << again.signal;
  EXPECT_EQ(again.exit_status, SUCCESS) << readable_lines(again.out);
  EXPECT_EQ(again.err, "");
  const std::string difference = tree_difference(s.new_tree, s.destination());
  EXPECT_TRUE(difference.empty()) << "not the new source's migration after the update:\n" << difference;
  expect_verify_clean(s.root, UPDATE);
}

std::function<bool(Clock::duration)> after(Clock::duration delay) {
  return [delay](Clock::duration since) { return since >= delay; };
}

// A moment within the log of a whole run that took this long; the first
// run of each test gets its signal at the first line, so that at least one
// is stopped part-way however fast the rest of the run goes.
Clock::duration moment_within(Clock::duration whole, int run_number, std::mt19937& random) {
  if (run_number == 0) return Clock::duration::zero();
  return whole * static_cast<int>(random() % 1000) / 1000;
}

TEST(UpdateOfAChangedSite, IsTheNewMigrationAndVerifiesClean) {
  ChangedSite& s = site_for_test();
  ASSERT_TRUE(s.ready) << s.error << readable_lines(s.whole.out);
  s.reset();
  const RunResult run = run_in(s.root, UPDATE);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, SUCCESS);
  EXPECT_TRUE(run.out == s.whole.out) << "not the same log as the first update";
  const std::string difference = tree_difference(s.new_tree, s.destination());
  EXPECT_TRUE(difference.empty()) << difference;
  expect_verify_clean(s.root, UPDATE);
}

// A stop leaves each entry as the log says: new where its line is printed,
// old everywhere else, and no temporary name.
TEST(UpdateOfAChangedSite, StoppedBySignalLeavesWhatTheLogShowsThenCompletes) {
  ChangedSite& s = site_for_test();
  ASSERT_TRUE(s.ready) << s.error << readable_lines(s.whole.out);
  s.reset();
  const std::vector<std::string> whole_lines = lines_of(s.whole.out);
  std::mt19937 random(20261221);
  const int runs = tool_is_windows() ? 3 : 8;
  int cut_short = 0;
  for (int run_number = 0; run_number < runs; ++run_number) {
    const auto delay = moment_within(s.whole.output_time, run_number, random);
    SCOPED_TRACE("run " + std::to_string(run_number));
    RunOptions options;
    options.signal = tool_is_windows() ? SIGINT : (run_number % 2 == 0 ? SIGINT : SIGTERM);
    options.send_signal_now = after(delay);
    const RunResult run = run_in(s.root, UPDATE, options);
    ASSERT_TRUE(run.started) << run.start_error;
    if (!(run.exited && run.exit_status == SUCCESS)) {
      expect_ended_by(run, options.signal);
      std::vector<std::string> lines = lines_of(run.out);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), interrupted_line()) << readable_lines(run.out);
      lines.pop_back();
      ASSERT_LE(lines.size(), whole_lines.size());
      EXPECT_TRUE(std::equal(lines.begin(), lines.end(), whole_lines.begin()))
          << "not the whole update's log up to a line:\n"
          << readable_lines(run.out);
      if (lines.size() < whole_lines.size()) ++cut_short;
      const std::string difference = tree_difference(after_log(s.old_tree, s.new_tree, lines, s.root), s.destination());
      EXPECT_TRUE(difference.empty()) << "not what the log shows:\n" << difference;
    }
    expect_completed_by_an_update(s);
    s.reset();
    if (HasFailure()) return;
  }
  EXPECT_GE(cut_short, 1) << "no update was stopped part-way";
}

// Killed outright, an update leaves each entry old or new, never a part;
// a temporary name may stay, for the next update to remove.
TEST(UpdateOfAChangedSite, KilledLeavesEachEntryOldOrNewThenCompletes) {
  ChangedSite& s = site_for_test();
  ASSERT_TRUE(s.ready) << s.error << readable_lines(s.whole.out);
  s.reset();
  std::mt19937 random(20261222);
  const int runs = tool_is_windows() ? 3 : 8;
  int cut_short = 0;
  for (int run_number = 0; run_number < runs; ++run_number) {
    SCOPED_TRACE("run " + std::to_string(run_number));
    RunOptions options;
    options.signal = SIGKILL;
    options.send_signal_now = after(moment_within(s.whole.output_time, run_number, random));
    const RunResult run = run_in(s.root, UPDATE, options);
    ASSERT_TRUE(run.started) << run.start_error;
    if (!(run.exited && run.exit_status == SUCCESS)) {
      expect_ended_by(run, SIGKILL);
      const Tree left = s.destination();
      bool all_new = true;
      for (const auto& [path, node] : left) {
        if (node.kind == NodeKind::FILE && is_temporary_path(path)) continue;
        const auto old_node = s.old_tree.find(path);
        const auto new_node = s.new_tree.find(path);
        const bool is_old = old_node != s.old_tree.end() && same_after_a_kill(old_node->second, node);
        const bool is_new = new_node != s.new_tree.end() && same_node(new_node->second, node);
        EXPECT_TRUE(is_old || is_new || (new_node != s.new_tree.end() && same_after_a_kill(new_node->second, node)))
            << escaped(path) << " is neither the old entry nor the new";
        all_new = all_new && is_new;
      }
      for (const auto& [path, node] : s.old_tree) {
        EXPECT_TRUE(!s.new_tree.contains(path) || left.contains(path)) << escaped(path) << " is gone";
      }
      if (!all_new || left.size() != s.new_tree.size()) ++cut_short;
    }
    expect_completed_by_an_update(s);
    s.reset();
    if (HasFailure()) return;
  }
  EXPECT_GE(cut_short, 1) << "no update was killed part-way";
}

// What a migration stopped or killed part-way leaves, an update completes:
// folders it made and never ended, a temporary name of a kill.
TEST(UpdateOfAChangedSite, CompletesAMigrationStoppedOrKilled) {
  ChangedSite& s = site_for_test();
  ASSERT_TRUE(s.ready) << s.error << readable_lines(s.whole.out);
  s.reset();
  std::mt19937 random(20261223);
  for (const int signal_number : {SIGINT, SIGKILL}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    int cut_short = 0;
    for (int run_number = 0; run_number < 3; ++run_number) {
      SCOPED_TRACE("run " + std::to_string(run_number));
      remove_contents(s.root.host_expand("{dst}"));
      RunOptions options;
      options.signal = signal_number;
      options.send_signal_now = after(moment_within(s.fresh_migration_time, run_number, random));
      const RunResult run = run_in(s.root, migration_of("{src}", "{dst}"), options);
      ASSERT_TRUE(run.started) << run.start_error;
      if (!(run.exited && run.exit_status == SUCCESS)) {
        expect_ended_by(run, signal_number);
        if (!tree_difference(s.new_tree, s.destination()).empty()) ++cut_short;
      }
      expect_completed_by_an_update(s);
      if (HasFailure()) break;
    }
    EXPECT_GE(cut_short, 1) << "no migration was stopped part-way";
  }
}

// --- A reader beside the update ------------------------------------------

struct ReadOutcome {
  std::atomic<bool> stop{false};
  std::atomic<bool> mixed_sweep{false};  // one sweep found old files and new ones
  std::atomic<long> sweeps{0};
  std::string failure;  // the first read that found neither version
};

std::optional<std::string> read_whole(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

struct BothVersions {
  std::string path;  // on the host
  std::string old_bytes;
  std::string new_bytes;
};

void read_in_a_loop(const std::vector<BothVersions>& files, ReadOutcome& outcome) {
  while (!outcome.stop && outcome.failure.empty()) {
    bool saw_old = false;
    bool saw_new = false;
    for (const BothVersions& file : files) {
      int error = 0;
      const std::optional<std::string> bytes = read_whole(file.path, error);
      if (!bytes) {
        outcome.failure = file.path + " could not be opened: " + std::strerror(error);
        return;
      }
      if (*bytes == file.new_bytes) {
        saw_new = true;
      } else if (*bytes == file.old_bytes) {
        saw_old = true;
      } else {
        outcome.failure = file.path + " held " + std::to_string(bytes->size()) + " bytes, neither version";
        return;
      }
    }
    ++outcome.sweeps;
    if (saw_old && saw_new) outcome.mixed_sweep = true;
  }
}

// Each file in both versions is found whole, old or new, at every read, and
// never missing. Reads that caught the update part-way are needed to show
// it; where none did, the update is run again.
TEST(UpdateOfAChangedSite, ReaderSeesEachFileWholeOldOrNew) {
  ChangedSite& s = site_for_test();
  ASSERT_TRUE(s.ready) << s.error << readable_lines(s.whole.out);
  s.reset();
  std::vector<BothVersions> files;
  for (const auto& [path, node] : s.old_tree) {
    const auto new_node = s.new_tree.find(path);
    if (node.kind != NodeKind::FILE || new_node == s.new_tree.end() || new_node->second.kind != NodeKind::FILE)
      continue;
    files.push_back({s.root.host_expand("{dst}/" + path), node.bytes, new_node->second.bytes});
  }
  ASSERT_GT(files.size(), 100u);
  bool caught_part_way = false;
  for (int attempt = 0; attempt < 10 && !caught_part_way; ++attempt) {
    ReadOutcome outcome;
    std::thread reader(read_in_a_loop, std::cref(files), std::ref(outcome));
    const RunResult run = run_in(s.root, UPDATE);
    outcome.stop = true;
    reader.join();
    ASSERT_TRUE(run.exited && run.exit_status == SUCCESS) << readable_lines(run.out);
    ASSERT_EQ(outcome.failure, "") << "after " << outcome.sweeps << " whole sweeps";
    caught_part_way = outcome.mixed_sweep;
    s.reset();
  }
  EXPECT_TRUE(caught_part_way) << "no sweep of the reader fell within an update in ten tries";
}

// --- A destination that fills up ------------------------------------------

// Files of one page and then of two on a tmpfs of a few pages more than the
// old ones take: the update runs out of room part-way through.
void write_filling_sources(const TempRoot& root) {
  write_file(root.host_expand("{ins}"), "<P>new menu</P>\n<P>second</P>\n");
  for (std::size_t n = 0; n < 30; ++n) {
    const std::string name = numbered("d", n, ".dat");
    write_file(root.host_expand("{root}/old/" + name), noise(3000, static_cast<std::uint32_t>(n)));
    write_file(root.host_expand("{src}/" + name), noise(6000, static_cast<std::uint32_t>(n + 100)));
  }
  ::mkdir(root.host_expand("{dst}").c_str(), 0755);
}

struct FullRun {
  std::string log;  // with {root} in place of the root
  int status = 0;
  Tree left;
  std::string problem;
};

FullRun update_filling_up(unsigned jobs) {
  FullRun result;
  const TempRoot root;
  write_filling_sources(root);
  const TmpfsMount tmpfs(root.host_expand("{dst}"), "size=180k");
  if (!tmpfs.mounted()) {
    result.problem = "cannot mount a tmpfs here: " + tmpfs.error();
    return result;
  }
  const RunResult migrated = run_in(root, migration_of("{root}/old", "{dst}"));
  if (!migrated.exited || migrated.exit_status != SUCCESS) {
    result.problem = "the old source does not fit:\n" + readable_lines(migrated.out);
    return result;
  }
  const Tree old_tree = snapshot(root.host_expand("{dst}"));
  std::vector<std::string> words = tool_command();
  words.insert(words.end(), {"-j", std::to_string(jobs)});
  for (const std::string& arg : expanded(root, UPDATE)) words.push_back(arg);
  RunOptions options;
  options.working_folder = root.path();
  const RunResult run = run_command(words, options);
  EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.err, "");
  result.status = run.exit_status;
  result.left = snapshot(root.host_expand("{dst}"));
  // Each entry as the log shows it, the new ones as the copies make them.
  Tree new_tree;
  for (const auto& [path, node] : snapshot(root.host_expand("{src}"))) {
    new_tree[path] = node;
  }
  const std::string difference = tree_difference(after_log(old_tree, new_tree, lines_of(run.out), root), result.left);
  EXPECT_TRUE(difference.empty()) << jobs << " jobs leave what the log does not show:\n" << difference;
  result.log = run.out;
  const std::string top = root.expand("{root}");
  for (std::size_t at = result.log.find(top); at != std::string::npos; at = result.log.find(top, at)) {
    result.log.replace(at, top.size(), "{root}");
  }
  return result;
}

TEST(UpdateOnAFullDestination, StopsWhereOneJobStopsAtSixteen) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (tool_jobs() > 1) GTEST_SKIP() << "runs one job and sixteen itself";
  const FullRun one = update_filling_up(1);
  if (!one.problem.empty()) GTEST_SKIP() << one.problem;
  const FullRun sixteen = update_filling_up(16);
  ASSERT_EQ(sixteen.problem, "");
  EXPECT_EQ(one.status, FAILURE);
  const std::vector<std::string> lines = lines_of(one.log);
  ASSERT_GE(lines.size(), 2u) << "the update did not run out of room part-way:\n" << readable_lines(one.log);
  const std::string failed = testing::with_crlf(format_message(FILE_COPY_FAILED, MARK));
  EXPECT_TRUE(lines.back().starts_with(failed.substr(0, failed.find(MARK[0]))) &&
              lines.back().ends_with(failed.substr(failed.find(MARK[0]) + 1)))
      << readable_lines(one.log);
  EXPECT_EQ(sixteen.status, one.status);
  EXPECT_TRUE(sixteen.log == one.log) << "one job:\n"
                                      << readable_lines(one.log) << "sixteen:\n"
                                      << readable_lines(sixteen.log);
  const std::string difference = tree_difference(one.left, sixteen.left);
  EXPECT_TRUE(difference.empty()) << "sixteen jobs leave another tree than one:\n" << difference;
}

}  // namespace
}  // namespace pagemigrate::e2e
