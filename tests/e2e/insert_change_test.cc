// The insert file is read anew for every page: one that grows, shrinks or
// empties between two pages must reach each page as it was at that page.
// The tool is held between pages by a console pipe nobody reads, the file
// is rewritten, and the pipe is drained until the next page is announced.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/reference_conversion.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::MessageId;
using pagemigrate::testing::read_file;
using pagemigrate::testing::write_file;
using Clock = std::chrono::steady_clock;

constexpr std::size_t FILLERS_PER_PAGE = 48;

// Appended in place: this compiler warns wrongly on "literal" + a temporary.
std::string filler_name(std::size_t page, std::size_t n) {
  return std::string("p")
      .append(std::to_string(page))
      .append("_")
      .append(120, 'f')
      .append(std::to_string(10 + n))
      .append(".png");
}

std::string page_name(std::size_t page) { return std::string("p").append(std::to_string(page)).append(".html"); }

// The tool, started with its standard output on a small pipe.
class HeldTool {
 public:
  explicit HeldTool(const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_end_ = fds[0];
    capacity_ = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    std::vector<std::string> words = tool_command();
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const ToolEnvironment environment;
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environment.get()) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
  }
  ~HeldTool() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (read_end_ >= 0) ::close(read_end_);
  }
  HeldTool(const HeldTool&) = delete;
  HeldTool& operator=(const HeldTool&) = delete;

  bool started() const { return pid_ > 0 && capacity_ > 0; }
  std::size_t capacity() const { return static_cast<std::size_t>(capacity_); }
  const std::string& out() const { return out_; }

  // True once the pipe is too full for another line of line_size bytes: the
  // tool is then stopped at, or just past, its next write.
  bool wait_until_held(std::size_t line_size) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      int queued = 0;
      if (::ioctl(read_end_, FIONREAD, &queued) != 0) return false;
      if (static_cast<std::size_t>(queued) + line_size > capacity()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Reads until out() holds text, or to the end when text is empty.
  bool read_through(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    char block[65536];
    while (text.empty() || out_.find(text) == std::string::npos) {
      pollfd ready{read_end_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
      const ssize_t got = ::read(read_end_, block, sizeof block);
      if (got <= 0) return text.empty();
      out_.append(block, static_cast<std::size_t>(got));
    }
    return true;
  }

  int wait_for_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int read_end_ = -1;
  int capacity_ = -1;
  std::string out_;
};

// Held by its log, the tool must do no work ahead of it, so this runs at
// -j 1 alone: with more jobs a page may read the insert file before its turn.
TEST(InsertFile, ChangesSizeBetweenPages) {
  if (tool_jobs() > 1) GTEST_SKIP() << "timing: a run ahead of its log may read the insert file before the change";
  const std::string versions[] = {
      "<P>first</P>\n",
      "<P>grown</P>\r\n" + std::string(25000, 'g') + "\r\n<BODY>\n<P>tail without end",
      "",
      "<P>shrunk</P>\r\n\x1a<P>never read</P>\n",
  };
  const std::size_t pages = std::size(versions);
  const TempRoot root;
  std::vector<Node> tree = {folder("dst"), file("insert.txt", versions[0])};
  std::vector<Out> out;
  for (std::size_t page = 0; page < pages; ++page) {
    tree.push_back(file("src/" + page_name(page), PAGE));
    out.push_back(message(MessageId::PAGE_CONVERTED, "{src}\\" + page_name(page)));
    for (std::size_t n = 0; n < FILLERS_PER_PAGE; ++n) {
      tree.push_back(file("src/" + filler_name(page, n), "f"));
      out.push_back(copy_line("{src}\\" + filler_name(page, n), "{dst}"));
    }
  }
  make_tree(root.path(), tree, [](std::string_view text) { return std::string(text); });
  const std::size_t copy_line_size = expected_output({out[1]}, root).size();
  ASSERT_LE(copy_line_size, 256u) << "the temporary folder's path is too long for this test";

  HeldTool tool({"-j", "1", root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}")});
  ASSERT_TRUE(tool.started());
  // Each page's fillers print more than the pipe and one read can hold, so
  // the tool is held before it reaches the next page.
  ASSERT_GT(FILLERS_PER_PAGE * copy_line_size, 2 * tool.capacity() + copy_line_size);
  for (std::size_t page = 1; page < pages; ++page) {
    ASSERT_TRUE(tool.wait_until_held(copy_line_size)) << "the tool was never held; output so far:\n" << tool.out();
    write_file(root.host_expand("{ins}"), versions[page]);
    ASSERT_TRUE(tool.read_through(root.expand("{src}\\" + page_name(page))))
        << "page " << page << " never announced; output so far:\n"
        << escaped(tool.out());
  }
  ASSERT_TRUE(tool.read_through(""));
  EXPECT_EQ(tool.wait_for_exit(), SUCCESS);
  EXPECT_TRUE(tool.out() == expected_output(out, root)) << escaped(tool.out());
  for (std::size_t page = 0; page < pages; ++page) {
    SCOPED_TRACE(page_name(page));
    const auto wanted = pagemigrate::reference::convert(PAGE, versions[page], 0);
    EXPECT_EQ(escaped(read_file(root.host_expand("{dst}/") + page_name(page))), escaped(wanted.output));
  }
}

}  // namespace
