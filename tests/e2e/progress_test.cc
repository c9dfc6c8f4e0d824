// The status line on a terminal: the tool's standard error is the slave of
// a pseudo-terminal in raw mode (so that CR LF stays CR LF), its master
// drained all the while. A terminal that erases to the end of the line
// (ESC [ K) gets each line ended so and cleared by CR ESC [ K; a dumb one
// gets a shorter line padded and is cleared by spaces between two CRs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/console.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/handle_limit_site.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/text_encoding.h"

namespace pagemigrate::e2e {
namespace {

constexpr unsigned short COLUMNS = 60;
constexpr std::string_view ERASE_TO_END = "\x1b[K";

struct TerminalRun {
  int status = -1;
  bool signalled = false;
  std::string terminal;                        // what the master read
  std::string out;                             // standard output, when it is not the terminal
  std::size_t resized_at = std::string::npos;  // how much of terminal was read then
  bool hold_answered = false;                  // hold_output_until said true in time
};

struct TerminalOptions {
  bool output_too = false;  // standard output on the terminal too, else a pipe
  bool interrupt = false;   // SIGINT once a status line has been drawn, and any resize made
  unsigned short columns = COLUMNS;
  // Changes to ToolEnvironment's, after TERM=xterm.
  std::vector<std::string> environment{};
  // Made this wide once a status line has been drawn, when not 0; unless
  // interrupted at once, the run is then held until a line is drawn anew.
  unsigned short resize_to = 0;
  // Standard output, a pipe, is left unread from the start, holding the
  // run up once it is full, until this answers true for what the terminal
  // shows, or a long safety net has passed.
  std::function<bool(const std::string& terminal)> hold_output_until{};
  // Words before the tool's, as a command that runs it.
  std::vector<std::string> before_tool{};
};

void read_into(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
}

std::string status_prefix() {
  const std::string text = format_message(MessageId::PROGRESS_SO_FAR, {"@"});
  return text.substr(0, text.find('@'));
}

// A status line begins where the cursor went back to the line's start.
std::string drawn_start() {
  std::string start(1, '\r');
  start.append(status_prefix());
  return start;
}

std::string_view without_erase(std::string_view drawn) {
  if (drawn.ends_with(ERASE_TO_END)) drawn.remove_suffix(ERASE_TO_END.size());
  return drawn;
}

// What was drawn after each CR from the first at or after from, a line or
// what clears one, without the erase at its end; the last only when whole,
// as a read may have cut it short.
std::vector<std::string> drawn_from(const std::string& terminal, std::size_t from, bool whole) {
  std::vector<std::string> drawn;
  for (std::size_t at = terminal.find('\r', from); at != std::string::npos;) {
    const std::size_t next = terminal.find('\r', at + 1);
    if (next == std::string::npos && !whole) break;
    drawn.emplace_back(without_erase(std::string_view(terminal).substr(at + 1, next - at - 1)));
    at = next;
  }
  return drawn;
}

struct AfterResize {
  bool redrawn = false;  // a status line drawn for the new width was seen
  std::vector<std::string> too_wide;
};

// Every status line is wider than the narrow terminal, so one cut for the
// old width is told apart from one cut for the new. The tool may have cut
// one just before the resize and written it just after: such lines may
// come first, never once a line cut for the new width has.
AfterResize after_resize(const TerminalRun& run, std::size_t usable, bool whole) {
  AfterResize seen;
  bool cut_anew = false;
  for (const std::string& drawn : drawn_from(run.terminal, run.resized_at, whole)) {
    const std::string_view text = std::string_view(drawn).substr(0, drawn.find_last_not_of(' ') + 1);
    if (!cut_anew && columns_of(text, false) > usable) continue;
    cut_anew = true;
    if (columns_of(drawn, false) > usable) seen.too_wide.push_back(drawn);
    if (drawn.starts_with(status_prefix())) seen.redrawn = true;
  }
  return seen;
}

void read_what_is_there(int fd, std::string& into) {
  for (pollfd watched{fd, POLLIN, 0}; ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;) {
    const std::size_t before = into.size();
    read_into(fd, into);
    if (into.size() == before) break;
  }
}

// Runs the tool with standard error on a terminal, and standard output
// there too or in a pipe. After a resize the pipe is left unread, holding
// the run up, until a status line has been drawn for the new width, or a
// long safety net has passed.
TerminalRun run_on_terminal(std::vector<std::string> arguments, const TerminalOptions& options = {}) {
  constexpr auto HELD_AT_MOST = std::chrono::seconds(60);
  const bool output_too = options.output_too;
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = options.columns;
  size.ws_row = 24;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("no pseudo-terminal");
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  int out[2] = {-1, -1};
  if (!output_too && ::pipe(out) != 0) throw std::runtime_error("no pipe");
  std::vector<std::string> words = options.before_tool;
  const std::vector<std::string> tool = tool_command();
  words.insert(words.end(), tool.begin(), tool.end());
  if (const unsigned jobs = tool_jobs(); jobs != 0) words.insert(words.end(), {"-j", std::to_string(jobs)});
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, output_too ? slave : out[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<std::string> environment_changes{"TERM=xterm"};
  environment_changes.insert(environment_changes.end(), options.environment.begin(), options.environment.end());
  const ToolEnvironment environment(environment_changes);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.get());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  if (!output_too) ::close(out[1]);
  if (spawned != 0) throw std::runtime_error("cannot start the tool");
  TerminalRun run;
  bool sent = false;
  bool held = options.hold_output_until && !output_too;
  std::chrono::steady_clock::time_point held_since = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    pollfd watched[2] = {{master, POLLIN, 0}, {output_too || held ? -1 : out[0], POLLIN, 0}};
    ::poll(watched, 2, 10);
    if ((watched[0].revents & POLLIN) != 0) read_into(master, run.terminal);
    if ((watched[1].revents & POLLIN) != 0) read_into(out[0], run.out);
    if (options.resize_to != 0 && run.resized_at == std::string::npos &&
        run.terminal.find(drawn_start()) != std::string::npos) {
      read_what_is_there(master, run.terminal);
      size.ws_col = options.resize_to;
      ::ioctl(master, TIOCSWINSZ, &size);
      ::kill(pid, SIGWINCH);
      run.resized_at = run.terminal.size();
      held = !output_too && !options.interrupt;
      held_since = std::chrono::steady_clock::now();
    }
    const bool resize_done = options.resize_to == 0 || run.resized_at != std::string::npos;
    if (options.interrupt && !sent && resize_done && run.terminal.find('\r') != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = true;
    }
    if (held && options.hold_output_until && options.hold_output_until(run.terminal)) {
      run.hold_answered = true;
      held = false;
    }
    if (held && ((options.resize_to != 0 && after_resize(run, options.resize_to - 1u, false).redrawn) ||
                 std::chrono::steady_clock::now() - held_since > HELD_AT_MOST)) {
      held = false;
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
  }
  // What is left in the terminal and the pipe.
  for (pollfd watched{master, POLLIN, 0}; ::poll(&watched, 1, 50) == 1 && (watched.revents & POLLIN) != 0;) {
    const std::size_t before = run.terminal.size();
    read_into(master, run.terminal);
    if (run.terminal.size() == before) break;
  }
  if (!output_too) {
    for (;;) {
      const std::size_t before = run.out.size();
      read_into(out[0], run.out);
      if (run.out.size() == before) break;
    }
    ::close(out[0]);
  }
  ::close(master);
  run.signalled = WIFSIGNALED(status);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
  return run;
}

// Enough small files that a run lasts several redraws at any job count,
// and that its log is more than a pipe holds.
void make_site(const TempRoot& root, std::string_view page = PAGE) {
  std::vector<Node> nodes = base_tree();
  for (int folder = 0; folder < 20; ++folder) {
    for (int n = 0; n < 150; ++n) {
      const std::string name = "src/f" + std::to_string(folder) + "/p" + std::to_string(n);
      nodes.push_back(file(name + ".html", page));
      nodes.push_back(file(name + ".png", std::string(4096, 'x')));
    }
  }
  make_tree(root.path(), nodes, [&](std::string_view text) { return root.host_expand(text); });
}

// The status lines as drawn: each after a CR, up to the next CR or the end.
std::vector<std::string> status_lines(const std::string& terminal) {
  std::vector<std::string> lines;
  const std::string start = drawn_start();
  for (std::size_t at = terminal.find(start); at != std::string::npos; at = terminal.find(start, at + 1)) {
    const std::size_t end = terminal.find_first_of("\r\n", at + 1);
    const std::string_view line = std::string_view(terminal).substr(at + 1, end - at - 1);
    lines.emplace_back(without_erase(line));
  }
  return lines;
}

// Where text holds, from at, a CR and ESC [ K, or a CR, at least one space
// and a CR: the end of that clearing, or npos.
std::size_t end_of_clearing(const std::string& text, std::size_t at) {
  if (at >= text.size() || text[at] != '\r') return std::string::npos;
  if (text.compare(at + 1, ERASE_TO_END.size(), ERASE_TO_END) == 0) return at + 1 + ERASE_TO_END.size();
  const std::size_t spaces_end = text.find_first_not_of(' ', at + 1);
  if (spaces_end == at + 1 || spaces_end == std::string::npos || text[spaces_end] != '\r') return std::string::npos;
  return spaces_end + 1;
}

// What the terminal shows of the log: every status line and every clearing
// of one taken out.
std::string without_status(const std::string& terminal) {
  const std::string start = drawn_start();
  std::string text;
  for (std::size_t at = 0; at < terminal.size();) {
    if (terminal.compare(at, start.size(), start) == 0) {
      at = std::min(terminal.find_first_of("\r\n", at + 1), terminal.size());
    } else if (const std::size_t cleared = end_of_clearing(terminal, at); cleared != std::string::npos) {
      at = cleared;
    } else {
      text.push_back(terminal[at++]);
    }
  }
  return text;
}

bool ends_cleared(const std::string& terminal) {
  if (terminal.ends_with(std::string("\r").append(ERASE_TO_END))) return true;
  const std::size_t start = terminal.find_last_not_of(' ', terminal.size() - std::min<std::size_t>(terminal.size(), 2));
  return terminal.ends_with(" \r") && start != std::string::npos && end_of_clearing(terminal, start) == terminal.size();
}

// How the tool learns whether the terminal erases to the end of a line.
struct Way {
  const char* name;
  const char* term;  // the environment's change
  bool erases;
};

void PrintTo(const Way& way, std::ostream* os) { *os << way.name; }
std::string way_name(const ::testing::TestParamInfo<Way>& info) { return info.param.name; }

const Way ERASED = {"ErasedToTheEnd", "TERM=xterm", true};
const Way PADDED = {"PaddedOnADumbTerminal", "TERM=dumb", false};
const Way WAYS[] = {
    ERASED,
    PADDED,
    {"PaddedWithNoTermNamed", "TERM", false},
    {"PaddedWithAnEmptyTerm", "TERM=", false},
};

class Progress : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    if (tool_is_windows()) GTEST_SKIP() << "Wine gives the tool no console here to draw on";
    make_site(root_);
  }
  std::vector<std::string> arguments(std::vector<std::string> options, const std::string& destination) const {
    options.insert(options.end(), {root_.expand("{src}"), root_.expand(destination), root_.expand("{ins}"), "2"});
    return options;
  }
  TerminalRun run(std::vector<std::string> arguments, TerminalOptions options = {}) const {
    options.environment.insert(options.environment.begin(), GetParam().term);
    return run_on_terminal(std::move(arguments), options);
  }
  // The log of the same run without a terminal, into {dst}, which is then
  // emptied again.
  std::string plain_log() const {
    const RunResult plain = run_tool(arguments({}, "{dst}"));
    EXPECT_EQ(plain.exit_status, 0);
    const std::string destination = root_.host_expand("{dst}");
    std::filesystem::remove_all(destination);
    std::filesystem::create_directory(destination);
    return plain.out;
  }

  TempRoot root_;
};

TEST_P(Progress, DrawnWithinTheWidthAndClearedAndTheLogUnchanged) {
  const std::string expected = plain_log();
  const TerminalRun drawn = run(arguments({}, "{dst}"));
  EXPECT_EQ(drawn.status, 0);
  const std::vector<std::string> lines = status_lines(drawn.terminal);
  ASSERT_FALSE(lines.empty()) << "no status line was drawn";
  for (const std::string& line : lines) EXPECT_LT(columns_of(line, false), COLUMNS) << escaped(line);
  EXPECT_EQ(drawn.terminal.find('\x1b') != std::string::npos, GetParam().erases) << escaped(drawn.terminal);
  EXPECT_TRUE(ends_cleared(drawn.terminal)) << "the last status line stayed";
  EXPECT_EQ(without_status(drawn.terminal), "");
  EXPECT_TRUE(drawn.out == expected) << "the log is not the same with the status line";
}

// With the log on the same terminal, its lines scroll above the status
// line, each as it would be without it.
TEST_P(Progress, SharedTerminalShowsTheSameLog) {
  const std::string expected = plain_log();
  const TerminalRun shared = run(arguments({"--progress"}, "{dst}"), {.output_too = true});
  EXPECT_EQ(shared.status, 0);
  EXPECT_FALSE(status_lines(shared.terminal).empty());
  EXPECT_TRUE(without_status(shared.terminal) == expected) << "the log differs once the status lines are out";
}

TEST_P(Progress, NotDrawnWhenTheLogIsOnTheTerminalOrWhenRefused) {
  const TerminalRun shared = run(arguments({}, "{dst}"), {.output_too = true});
  EXPECT_TRUE(status_lines(shared.terminal).empty());
  std::filesystem::create_directories(root_.host_expand("{root}/second"));
  const TerminalRun refused = run(arguments({"--no-progress"}, "{root}/second"));
  EXPECT_EQ(refused.terminal, "");
}

TEST_P(Progress, ClearedAtAnInterruption) {
  const TerminalRun interrupted = run(arguments({}, "{dst}"), {.interrupt = true});
  EXPECT_TRUE(interrupted.signalled && interrupted.status == SIGINT) << "status " << interrupted.status;
  EXPECT_TRUE(ends_cleared(interrupted.terminal)) << "the status line stayed after the interruption";
}

// The entries a status line says are done, and of how many once the tree
// is counted.
struct Counted {
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
};

Counted counted_in(const std::string& line) {
  Counted counted;
  std::size_t at = status_prefix().size();
  std::size_t end = line.find(' ', at);
  counted.done = std::stoull(line.substr(at, end - at));
  if (line.compare(end, 3, " / ") == 0) {
    at = end + 3;
    end = line.find(' ', at);
    counted.total = std::stoull(line.substr(at, end - at));
  }
  return counted;
}

std::size_t lines_in(std::string_view log) {
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

bool total_shown(const std::string& terminal) {
  const std::vector<std::string> lines = status_lines(terminal);
  return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return counted_in(line).total; });
}

// Each status line counts the log's entries, so on a terminal it shares
// with the log it never says more than the lines above it, and the
// tree's total, when it shows in time, is the number the log ends with.
TEST_P(Progress, NeverCountsMoreThanTheLogAboveIt) {
  const TerminalRun shared = run(arguments({"--progress"}, "{dst}"), {.output_too = true});
  EXPECT_EQ(shared.status, 0);
  const std::string start = drawn_start();
  const std::size_t entries = lines_in(without_status(shared.terminal));
  std::size_t drawn = 0;
  for (std::size_t at = shared.terminal.find(start); at != std::string::npos;
       at = shared.terminal.find(start, at + 1), ++drawn) {
    const std::string line = shared.terminal.substr(at + 1, shared.terminal.find_first_of("\r\n", at + 1) - at - 1);
    const Counted counted = counted_in(line);
    EXPECT_LE(counted.done, lines_in(without_status(shared.terminal.substr(0, at)))) << escaped(line);
    if (counted.total) {
      EXPECT_EQ(*counted.total, entries) << escaped(line);
    }
  }
  EXPECT_GT(drawn, 0u);
}

// The log held up in a full pipe until a line shows the total: it is the
// number of entries in the log.
TEST_P(Progress, TotalIsTheNumberOfTheLogsEntries) {
  const TerminalRun drawn = run(arguments({}, "{dst}"), {.hold_output_until = total_shown});
  EXPECT_EQ(drawn.status, 0);
  ASSERT_TRUE(drawn.hold_answered) << "no line showed a total";
  for (const std::string& line : status_lines(drawn.terminal)) {
    const Counted counted = counted_in(line);
    if (counted.total) {
      EXPECT_EQ(*counted.total, lines_in(drawn.out)) << escaped(line);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, Progress, ::testing::Values(ERASED, PADDED), way_name);

// A check and a verify write nothing: their line shows the bytes they read,
// with the word that says so. Each is held up by its own log of problems
// until a line shows bytes read.
struct Reading {
  const char* name;
  const char* mode;
  std::string_view page;  // every page of the site
};

void PrintTo(const Reading& reading, std::ostream* os) { *os << reading.name; }
std::string reading_name(const ::testing::TestParamInfo<Reading>& info) { return info.param.name; }

// A block that never ends, which a check reports page by page.
constexpr std::string_view BLOCK_NEVER_ENDS = "<HTML>\n<!--PELMAR start-->\nx\n";
const Reading READINGS[] = {
    {"Check", "--check", BLOCK_NEVER_ENDS},
    // Against an empty destination: every entry is missing there.
    {"Verify", "--verify", PAGE},
};

class ProgressReading : public ::testing::TestWithParam<Reading> {};

// The bytes read a line shows, after the word that says so; "" for none.
std::string bytes_read_shown(const std::string& line) {
  const std::string read = format_message(MessageId::PROGRESS_READ_SO_FAR, {"#", "@", "#"});
  const std::string written = format_message(MessageId::PROGRESS_SO_FAR, {"#", "@", "#"});
  const std::size_t same =
      static_cast<std::size_t>(std::mismatch(read.begin(), read.end(), written.begin()).first - read.begin());
  const std::string word = read.substr(same, read.find('@') - same);
  const std::size_t at = line.find(word);
  if (at == std::string::npos) return "";
  return line.substr(at + word.size(), line.find(' ', at + word.size()) - at - word.size());
}

TEST_P(ProgressReading, ShowsTheBytesRead) {
  if (tool_is_windows()) GTEST_SKIP() << "Wine gives the tool no console here to draw on";
  const TempRoot root;
  make_site(root, GetParam().page);
  const auto read_shown = [](const std::string& terminal) {
    const std::vector<std::string> lines = status_lines(terminal);
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      const std::string bytes = bytes_read_shown(line);
      return !bytes.empty() && bytes != "0";
    });
  };
  const TerminalRun drawn =
      run_on_terminal({GetParam().mode, root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}"), "2"},
                      {.columns = 200, .hold_output_until = read_shown});
  EXPECT_EQ(drawn.status, 255) << "the problems it found";
  EXPECT_TRUE(drawn.hold_answered) << "no line showed bytes read: " << escaped(drawn.terminal.substr(0, 300));
  for (const std::string& line : status_lines(drawn.terminal)) {
    EXPECT_NE(bytes_read_shown(line), "") << "not the words of a run that reads: " << escaped(line);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgressReading, ::testing::ValuesIn(READINGS), reading_name);

// The count beside the run holds a listing now and then, and lets go for
// good once the run needs a handle it may hold: a run held to so few
// handles that a page redone alone needs every one left gives the whole
// log all the same with the line shown.
TEST(ProgressHandleLimit, MigrationGivesTheWholeLog) {
  if (tool_is_windows()) GTEST_SKIP() << "Wine gives the tool no console here to draw on";
  if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << SANITIZERS_NEED_HANDLES;
  const TempRoot root;
  const std::vector<Out> log = make_handle_limit_site(root);
  const TerminalRun drawn = run_on_terminal({root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}")},
                                            {.before_tool = {"prlimit", "--nofile=" + std::to_string(HANDLE_LIMIT)}});
  EXPECT_FALSE(drawn.signalled);
  EXPECT_EQ(drawn.status, 0);
  EXPECT_FALSE(status_lines(drawn.terminal).empty()) << "no status line was drawn";
  EXPECT_TRUE(drawn.out == expected_output(log, root))
      << "the log differs, last line: " << escaped(drawn.out.substr(drawn.out.rfind('\n', drawn.out.size() - 2) + 1));
}

// Made narrower than any status line mid-run: from the first line drawn for
// the new width on, nothing drawn or cleared reaches past it, padding
// included, though the line before was wider.
class ProgressResized : public Progress {};

TEST_P(ProgressResized, EveryLineAfterFitsTheNewWidth) {
  constexpr unsigned short WIDE = 200;
  constexpr unsigned short NARROW = 30;
  const TerminalRun resized = run(arguments({}, "{dst}"), {.columns = WIDE, .resize_to = NARROW});
  EXPECT_EQ(resized.status, 0);
  ASSERT_NE(resized.resized_at, std::string::npos) << "no status line was drawn";
  const AfterResize seen = after_resize(resized, NARROW - 1u, true);
  EXPECT_TRUE(seen.redrawn) << "no status line was drawn for the new width: "
                            << escaped(resized.terminal.substr(resized.resized_at, 400));
  for (const std::string& drawn : seen.too_wide) ADD_FAILURE() << "wider than the terminal: " << escaped(drawn);
  EXPECT_EQ(resized.terminal.find('\x1b') != std::string::npos, GetParam().erases);
  EXPECT_TRUE(ends_cleared(resized.terminal)) << "the last status line stayed";
}

// Stopped just after the resize, the run clears its line before it draws
// one for the new width (mostly: a redraw may slip in between): the
// clearing too keeps within the new width.
TEST_P(ProgressResized, ClearedWithinTheNewWidthAtAnInterruption) {
  constexpr unsigned short WIDE = 200;
  constexpr unsigned short NARROW = 30;
  const TerminalRun resized = run(arguments({}, "{dst}"), {.interrupt = true, .columns = WIDE, .resize_to = NARROW});
  EXPECT_TRUE(resized.signalled && resized.status == SIGINT) << "status " << resized.status;
  ASSERT_NE(resized.resized_at, std::string::npos) << "no status line was drawn";
  for (const std::string& drawn : after_resize(resized, NARROW - 1u, true).too_wide) {
    ADD_FAILURE() << "wider than the terminal: " << escaped(drawn);
  }
  EXPECT_TRUE(ends_cleared(resized.terminal)) << "the status line stayed after the interruption";
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgressResized, ::testing::ValuesIn(WAYS), way_name);

// Japanese written here in UTF-8, in the Shift_JIS the tool prints under the C locale.
std::string in_shift_jis(std::string_view utf8) {
  std::optional<std::string> sjis = pagemigrate::testing::converted(utf8, "CP932", "UTF-8");
  if (!sjis) throw std::runtime_error("no Shift_JIS for " + std::string(utf8));
  return std::move(*sjis);
}

// A status line on a terminal narrower than it. Every line begins with
// 処理済み and a space, whatever its figures, so where a narrow terminal
// cuts it is known: at a character's end, in as many columns as fit short
// of the last, a Japanese character taking two.
struct Cut {
  const char* name;
  unsigned short columns;  // the terminal's; 0 where it tells none
  bool utf8;
  std::optional<std::string_view> shown;  // readable; none: every line whole
};

void PrintTo(const Cut& cut, std::ostream* os) { *os << cut.name; }
std::string cut_name(const ::testing::TestParamInfo<Cut>& info) { return info.param.name; }

const Cut CUTS[] = {
    // The nine columns up to the space fit, the first figure one column
    // past them does not.
    {"OneColumnTooLong", 10, false, "処理済み "},
    {"OneColumnTooLongInUtf8", 10, true, "処理済み "},
    // The next character would take the last usable column and one more:
    // its two bytes, or three, stay out whole.
    {"DoubleByteCharacterLeftOut", 4, false, "処"},
    {"ThreeByteCharacterLeftOut", 6, true, "処理"},
    // Four columns are two characters, six bytes.
    {"ThreeByteCharactersByColumns", 5, true, "処理"},
    // A terminal that tells no width is taken as 80 columns.
    {"NoWidthTold", 0, false, std::nullopt},
};

// What was drawn after each CR, a line or the spaces that clear one.
std::vector<std::string> drawn_after_returns(const std::string& terminal) {
  std::vector<std::string> drawn = drawn_from(terminal, 0, true);
  std::erase(drawn, "");
  return drawn;
}

// A line shorter than the one before it is padded with spaces.
bool whole_status_line(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  for (const MessageId id : {MessageId::PROGRESS_SO_FAR, MessageId::PROGRESS_WITH_TOTAL}) {
    const std::string_view text = message_text(id);
    if (line.ends_with(text.substr(text.rfind("%s") + 2))) return true;
  }
  return false;
}

class ProgressCut : public ::testing::TestWithParam<Cut> {
 protected:
  void SetUp() override {
    if (tool_is_windows()) GTEST_SKIP() << "Wine gives the tool no console here to draw on";
    make_tree(root_.path(), base_tree({file("src/a.png", PICTURE), file("src/b/p.html", PAGE)}),
              [&](std::string_view text) { return root_.host_expand(text); });
  }

  TempRoot root_;
};

TEST_P(ProgressCut, NeverSplitsACharacterNorReachesTheLastColumn) {
  const Cut& cut = GetParam();
  const std::vector<std::string> environment =
      cut.utf8 ? std::vector<std::string>{"LC_ALL=C.UTF-8"} : std::vector<std::string>{};
  const TerminalRun run = run_on_terminal({root_.expand("{src}"), root_.expand("{dst}"), root_.expand("{ins}")},
                                          {.columns = cut.columns, .environment = environment});
  EXPECT_EQ(run.status, 0);
  const std::size_t usable = (cut.columns == 0 ? 80u : cut.columns) - 1u;
  const std::optional<std::string> shown =
      cut.shown ? std::optional(cut.utf8 ? std::string(*cut.shown) : in_shift_jis(*cut.shown)) : std::nullopt;
  std::size_t lines = 0;
  for (const std::string& drawn : drawn_after_returns(run.terminal)) {
    EXPECT_LE(columns_of(drawn, cut.utf8), usable) << escaped(drawn);
    if (drawn.find_first_not_of(' ') == std::string::npos) continue;
    ++lines;
    if (shown) {
      EXPECT_EQ(drawn, *shown) << escaped(drawn);
    } else {
      EXPECT_TRUE(drawn.starts_with(status_prefix()) && whole_status_line(drawn)) << escaped(drawn);
    }
  }
  EXPECT_GT(lines, 0u) << "no status line was drawn";
  EXPECT_TRUE(ends_cleared(run.terminal)) << "the last status line stayed";
}

INSTANTIATE_TEST_SUITE_P(Widths, ProgressCut, ::testing::ValuesIn(CUTS), cut_name);

// What a console shows once Wine has drawn it on the terminal: its cursor
// moves and colours taken out.
std::string shown_on_console(const std::string& terminal) {
  std::string text;
  for (std::size_t at = 0; at < terminal.size();) {
    if (terminal[at] == '\x1b' && at + 1 < terminal.size() && terminal[at + 1] == '[') {
      at = terminal.find_first_of("ABCDEFGHJKSTfhlmnsu", at + 2);
      at = at == std::string::npos ? terminal.size() : at + 1;
    } else {
      text.push_back(terminal[at++]);
    }
  }
  return text;
}

// A console reads its bytes in its own code page: on a Western Windows (437
// under Wine's C.UTF-8) the log's Shift_JIS would show as other letters, so
// such a console is given the text itself. Wine draws its console on the
// terminal in UTF-8, whatever the console's code page.
TEST(WindowsConsole, ShowsTheLogInJapaneseWhateverItsCodePage) {
  if (!tool_is_windows()) GTEST_SKIP() << "a console of a code page is Windows's";
  for (const char* locale : {"ja_JP.UTF-8", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    const TempRoot root;
    make_tree(root.path(), base_tree(), [&](std::string_view text) { return root.host_expand(text); });
    const std::string missing = root.expand("{root}/missing");
    // Wide enough that the console does not wrap the line.
    constexpr unsigned short WIDE = 250;
    const TerminalRun run = run_on_terminal(
        {root.expand("{src}"), missing, root.expand("{ins}")},
        {.output_too = true, .columns = WIDE, .environment = {std::string("PAGEMIGRATE_WINE_LANG=") + locale}});
    EXPECT_NE(run.status, 0);
    const std::string expected =
        testing::converted(format_message(MessageId::FOLDER_ACCESS_FAILED, {missing + "\\*"}), "UTF-8", "CP932")
            .value();
    const std::string shown = shown_on_console(run.terminal);
    EXPECT_NE(shown.find(expected.substr(0, expected.find_first_of("\r\n"))), std::string::npos) << escaped(shown);
  }
}

}  // namespace
}  // namespace pagemigrate::e2e
