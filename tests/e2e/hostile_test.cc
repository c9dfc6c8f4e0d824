#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::MessageId;

// A listening socket at path, bound through the folder's descriptor so that
// a long temporary folder does not pass the socket address limit.
class Socket {
 public:
  explicit Socket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const auto slash = path.rfind('/');
    folder_ = ::open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string short_path = "/proc/self/fd/" + std::to_string(folder_) + path.substr(slash);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", short_path.c_str());
    bound_ = fd_ >= 0 && folder_ >= 0 && short_path.size() < sizeof address.sun_path &&
             ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
    if (folder_ >= 0) ::close(folder_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool bound() const { return bound_; }

 private:
  int fd_;
  int folder_ = -1;
  bool bound_ = false;
};

// A socket is neither copied nor read as a page; connecting to it would wait.
TEST(SocketInTree, CopyAndPageRefused) {
  struct {
    const char* name;
    Out failure;
  } const kinds[] = {{"s.png", message(MessageId::FILE_COPY_FAILED, "{src}\\s.png")},
                     {"s.html", message(MessageId::INPUT_PAGE_OPEN_FAILED, "{src}\\s.html")}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const TempRoot root;
    make_tree(root.path(), {folder("src")}, [](std::string_view text) { return std::string(text); });
    const Socket socket(root.host_expand("{src}/") + kind.name);
    ASSERT_TRUE(socket.bound()) << std::strerror(errno);
    Case c{.name = kind.name, .tree = base_tree({file("src/z.png", "z")}), .status = FAILURE};
    if (std::string_view(kind.name).ends_with(".png"))
      c.out.push_back(copy_line(std::string("{src}\\") + kind.name, "{dst}"));
    c.out.push_back(kind.failure);
    run_case(c, root);
  }
}

// Deep chains of one-letter folders: thousands of levels, each only two bytes
// more of path. Built, checked and removed a level at a time, never holding
// one descriptor or one stack frame per level.
constexpr std::size_t PATH_LIMIT = PATH_MAX;  // its terminator counted

std::string chain(std::string top, std::size_t levels, char separator) {
  for (std::size_t i = 0; i < levels; ++i) top.append(1, separator).append("d");
  return top;
}

// The names in a folder, and what a file there holds.
std::set<std::string> names_in(int folder) {
  std::set<std::string> names;
  DIR* listing = ::fdopendir(::dup(folder));
  if (listing == nullptr) return names;
  while (const dirent* found = ::readdir(listing)) {
    if (std::strcmp(found->d_name, ".") != 0 && std::strcmp(found->d_name, "..") != 0) names.insert(found->d_name);
  }
  ::closedir(listing);
  return names;
}

std::string file_in(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
  std::string bytes;
  char block[4096];
  for (ssize_t got; fd >= 0 && (got = ::read(fd, block, sizeof block)) > 0;)
    bytes.append(block, static_cast<std::size_t>(got));
  if (fd >= 0) ::close(fd);
  return bytes;
}

// How many folders "d" deep the chain under top goes; bottom gets the names
// in the last folder.
std::size_t chain_depth(const std::string& top, std::set<std::string>& bottom, std::string& page) {
  int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t depth = 0;
  for (; folder >= 0; ++depth) {
    bottom = names_in(folder);
    if (bottom != std::set<std::string>{"d"}) break;
    const int inner = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    folder = inner;
  }
  if (folder >= 0) {
    page = file_in(folder, "p.html");
    ::close(folder);
  }
  return depth;
}

// Each step lifts the rest of the chain one level up and removes the folder
// it left, so neither paths nor descriptors grow with the depth.
void remove_chain(const std::string& top) {
  const std::string lifted = top + ".lifted";
  for (;;) {
    const int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    for (const std::string& name : names_in(folder)) {
      if (name != "d") ::unlinkat(folder, name.c_str(), 0);
    }
    ::close(folder);
    if (::rename((top + "/d").c_str(), lifted.c_str()) != 0) return;
    ::rmdir(top.c_str());
    ::rename(lifted.c_str(), top.c_str());
  }
}

struct DeepRun {
  RunResult result;
  std::string expected_out;
  std::set<std::string> bottom;
  std::string page;
  std::size_t depth = 0;
};

// Migrates src, a chain `levels` deep with a page at its bottom, into dst,
// both named relative to the root so the two sides have the same length.
DeepRun run_deep(std::size_t levels, const std::vector<Out>& out_tail) {
  const TempRoot root;
  const std::string page_path = chain("src", levels, '/') + "/p.html";
  make_tree(root.path(), {folder("dst"), file("insert.txt", "<P>new menu</P>\n<P>second</P>\n"), file(page_path, PAGE)},
            [](std::string_view text) { return std::string(text); });
  DeepRun run;
  std::vector<Out> out;
  for (std::size_t level = 1; level <= levels; ++level) {
    out.push_back(mkdir_line(chain("dst", level, '\\')));
    if (chain("dst", level, '/').size() >= PATH_LIMIT) break;
  }
  out.insert(out.end(), out_tail.begin(), out_tail.end());
  run.expected_out = expected_output(out, root);
  run.result =
      run_tool({"src", "dst", "insert.txt"}, {.working_folder = root.path(), .timeout = std::chrono::seconds(120)});
  run.depth = chain_depth(root.path() + "/dst", run.bottom, run.page);
  remove_chain(root.path() + "/src");
  remove_chain(root.path() + "/dst");
  return run;
}

TEST(DeepTree, ThousandsOfLevelsMigratedWhole) {
  if (tool_is_windows())
    GTEST_SKIP() << "Windows paths stop at 259 characters; the Windows case PagePathPastTheLimit covers that limit";
  constexpr std::size_t LEVELS = 2000;
  ASSERT_LT(chain("src", LEVELS, '/').size() + 8, PATH_LIMIT);
  const DeepRun run = run_deep(LEVELS, {message(MessageId::PAGE_CONVERTED, chain("src", LEVELS, '\\') + "\\p.html")});
  ASSERT_TRUE(run.result.exited) << "signal " << run.result.signal << (run.result.timed_out ? ", timed out" : "");
  EXPECT_EQ(run.result.exit_status, SUCCESS);
  EXPECT_EQ(run.result.err, "");
  EXPECT_TRUE(run.result.out == run.expected_out) << "standard output differs";
  EXPECT_EQ(run.depth, LEVELS);
  EXPECT_EQ(run.bottom, std::set<std::string>{"p.html"});
  EXPECT_EQ(run.page, converted_page(0));
}

// Past the system's path limit the folder cannot be made: the run stops
// there with its message, and every level made before it stays.
TEST(DeepTree, StopsCleanlyAtThePathLimit) {
  if (tool_is_windows())
    GTEST_SKIP() << "Windows paths stop at 259 characters; the Windows case PagePathPastTheLimit covers that limit";
  constexpr std::size_t LEVELS = 3000;
  std::size_t failing = 1;
  while (chain("dst", failing, '/').size() < PATH_LIMIT) ++failing;
  ASSERT_LT(failing, LEVELS);
  const DeepRun run = run_deep(LEVELS, {message(MessageId::FOLDER_MAKING_FAILED, chain("dst", failing, '\\'))});
  ASSERT_TRUE(run.result.exited) << "signal " << run.result.signal << (run.result.timed_out ? ", timed out" : "");
  EXPECT_EQ(run.result.exit_status, FAILURE);
  EXPECT_EQ(run.result.err, "");
  EXPECT_TRUE(run.result.out == run.expected_out) << "standard output differs";
  EXPECT_EQ(run.depth, failing - 1);
  EXPECT_TRUE(run.bottom.empty());
}

}  // namespace
