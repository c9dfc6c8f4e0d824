// The status line on a terminal: the tool's standard error is the slave of
// a pseudo-terminal in raw mode (so that CR LF stays CR LF), its master
// drained all the while.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/console.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/text_encoding.h"

namespace pagemigrate::e2e {
namespace {

constexpr unsigned short COLUMNS = 60;

struct TerminalRun {
  int status = -1;
  bool signalled = false;
  std::string terminal;  // what the master read
  std::string out;       // standard output, when it is not the terminal
};

void read_into(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
}

// Runs the tool with standard error on a terminal of these columns, and
// standard output there too or in a pipe; SIGINT once the terminal has
// shown a status line and interrupt is set. The environment changes are
// ToolEnvironment's.
TerminalRun run_on_terminal(std::vector<std::string> arguments, bool output_too, bool interrupt = false,
                            unsigned short columns = COLUMNS,
                            const std::vector<std::string>& environment_changes = {}) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("no pseudo-terminal");
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  int out[2] = {-1, -1};
  if (!output_too && ::pipe(out) != 0) throw std::runtime_error("no pipe");
  std::vector<std::string> words = tool_command();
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
  const ToolEnvironment environment(environment_changes);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.get());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  if (!output_too) ::close(out[1]);
  if (spawned != 0) throw std::runtime_error("cannot start the tool");
  TerminalRun run;
  bool sent = false;
  int status = 0;
  for (;;) {
    pollfd watched[2] = {{master, POLLIN, 0}, {output_too ? -1 : out[0], POLLIN, 0}};
    ::poll(watched, 2, 10);
    if ((watched[0].revents & POLLIN) != 0) read_into(master, run.terminal);
    if ((watched[1].revents & POLLIN) != 0) read_into(out[0], run.out);
    if (interrupt && !sent && run.terminal.find('\r') != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = true;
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

// Enough small files that a run lasts several redraws at any job count.
void make_site(const TempRoot& root) {
  std::vector<Node> nodes = base_tree();
  for (int folder = 0; folder < 20; ++folder) {
    for (int n = 0; n < 150; ++n) {
      const std::string name = "src/f" + std::to_string(folder) + "/p" + std::to_string(n);
      nodes.push_back(file(name + ".html", PAGE));
      nodes.push_back(file(name + ".png", std::string(4096, 'x')));
    }
  }
  make_tree(root.path(), nodes, [&](std::string_view text) { return root.host_expand(text); });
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

// The status lines as drawn: each after a CR, up to the next CR or the end.
std::vector<std::string> status_lines(const std::string& terminal) {
  std::vector<std::string> lines;
  const std::string start = drawn_start();
  for (std::size_t at = terminal.find(start); at != std::string::npos; at = terminal.find(start, at + 1)) {
    const std::size_t end = terminal.find_first_of("\r\n", at + 1);
    lines.push_back(terminal.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
  }
  return lines;
}

// Where text holds, from at, a CR, at least one space and a CR: the end of
// that run, or npos.
std::size_t end_of_clearing(const std::string& text, std::size_t at) {
  if (at >= text.size() || text[at] != '\r') return std::string::npos;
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
  const std::size_t start = terminal.find_last_not_of(' ', terminal.size() - std::min<std::size_t>(terminal.size(), 2));
  return terminal.ends_with(" \r") && start != std::string::npos && end_of_clearing(terminal, start) == terminal.size();
}

class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    if (tool_is_windows()) GTEST_SKIP() << "Wine gives the tool no console here to draw on";
    make_site(root_);
  }
  std::vector<std::string> arguments(std::vector<std::string> options, const std::string& destination) const {
    options.insert(options.end(), {root_.expand("{src}"), root_.expand(destination), root_.expand("{ins}"), "2"});
    return options;
  }
  // The log of the same run without a terminal, into {dst}, which is then
  // emptied again.
  std::string plain_log() const {
    const RunResult run = run_tool(arguments({}, "{dst}"));
    EXPECT_EQ(run.exit_status, 0);
    const std::string destination = root_.host_expand("{dst}");
    std::filesystem::remove_all(destination);
    std::filesystem::create_directory(destination);
    return run.out;
  }

  TempRoot root_;
};

TEST_F(Progress, DrawnWithinTheWidthAndClearedAndTheLogUnchanged) {
  const std::string expected = plain_log();
  const TerminalRun run = run_on_terminal(arguments({}, "{dst}"), false);
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = status_lines(run.terminal);
  ASSERT_FALSE(lines.empty()) << "no status line was drawn";
  for (const std::string& line : lines) EXPECT_LT(columns_of(line, false), COLUMNS) << line;
  EXPECT_TRUE(ends_cleared(run.terminal)) << "the last status line stayed";
  EXPECT_EQ(without_status(run.terminal), "");
  EXPECT_TRUE(run.out == expected) << "the log is not the same with the status line";
}

// With the log on the same terminal, its lines scroll above the status
// line, each as it would be without it.
TEST_F(Progress, SharedTerminalShowsTheSameLog) {
  const std::string expected = plain_log();
  const TerminalRun run = run_on_terminal(arguments({"--progress"}, "{dst}"), true);
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(status_lines(run.terminal).empty());
  EXPECT_TRUE(without_status(run.terminal) == expected) << "the log differs once the status lines are out";
}

TEST_F(Progress, NotDrawnWhenTheLogIsOnTheTerminalOrWhenRefused) {
  const TerminalRun shared = run_on_terminal(arguments({}, "{dst}"), true);
  EXPECT_TRUE(status_lines(shared.terminal).empty());
  std::filesystem::create_directories(root_.host_expand("{root}/second"));
  const TerminalRun refused = run_on_terminal(arguments({"--no-progress"}, "{root}/second"), false);
  EXPECT_EQ(refused.terminal, "");
}

TEST_F(Progress, ClearedAtAnInterruption) {
  const TerminalRun run = run_on_terminal(arguments({}, "{dst}"), false, true);
  EXPECT_TRUE(run.signalled && run.status == SIGINT) << "status " << run.status;
  EXPECT_TRUE(ends_cleared(run.terminal)) << "the status line stayed after the interruption";
}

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
  std::vector<std::string> drawn;
  for (std::size_t at = terminal.find('\r'); at != std::string::npos;) {
    const std::size_t next = terminal.find('\r', at + 1);
    drawn.push_back(terminal.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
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
  const TerminalRun run = run_on_terminal({root_.expand("{src}"), root_.expand("{dst}"), root_.expand("{ins}")}, false,
                                          false, cut.columns, environment);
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
    const TerminalRun run = run_on_terminal({root.expand("{src}"), missing, root.expand("{ins}")}, true, false, WIDE,
                                            {std::string("PAGEMIGRATE_WINE_LANG=") + locale});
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
