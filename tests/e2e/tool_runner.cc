#include "tests/e2e/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "tests/e2e/tree.h"

extern char** environ;

namespace pagemigrate::e2e {
namespace {

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Applies "NAME=value", or removes NAME when the change is a bare name.
void set_variable(std::vector<std::string>& entries, const std::string& change) {
  const std::string name = change.substr(0, change.find('='));
  std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(name + "="); });
  if (name.size() < change.size()) entries.push_back(change);
}

class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close_one(fds_[0]); }
  void close_write() { close_one(fds_[1]); }

 private:
  static void close_one(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Sends the options' signal once it is due.
class SignalSender {
 public:
  // log: the read end of standard output's pipe.
  SignalSender(pid_t pid, const RunOptions& options, int log)
      : pid_(pid), options_(options), log_(log), capacity_(::fcntl(log, F_GETPIPE_SZ)) {}

  void saw_output() {
    last_output_ = Clock::now();
    if (!first_output_) first_output_ = last_output_;
  }
  // True while a signal may still be due: the caller then wakes every millisecond.
  bool pending() const { return options_.signal != 0 && !sent_; }
  void send_when_due() {
    if (!pending()) return;
    if (options_.send_signal_when) {
      int unread = 0;
      if (capacity_ <= 0 || ::ioctl(log_, FIONREAD, &unread) != 0) return;
      const RunningTool tool{pid_, static_cast<std::size_t>(unread), static_cast<std::size_t>(capacity_)};
      if (!options_.send_signal_when(tool)) return;
    } else {
      if (!first_output_) return;
      if (options_.send_signal_now && !options_.send_signal_now(Clock::now() - *first_output_)) return;
    }
    sent_ = ::kill(pid_, options_.signal) == 0;
  }
  bool sent() const { return sent_; }
  Clock::duration output_time() const { return first_output_ ? last_output_ - *first_output_ : Clock::duration{}; }

 private:
  pid_t pid_;
  const RunOptions& options_;
  int log_;
  int capacity_;
  std::optional<Clock::time_point> first_output_;
  Clock::time_point last_output_;
  bool sent_ = false;
};

// Reads what is left in a pipe whose writer may never close it; true when
// there was something.
bool drain(int fd, std::string& sink) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::size_t before = sink.size();
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      sink.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return sink.size() > before;
    }
  }
}

// Drains both pipes until they close, the child ends or the deadline passes,
// sending the signal on the way and closing standard output early when asked
// to. The child's end is watched as well as the pipes because a process it
// leaves behind (Wine's server and the services it starts) may hold them
// open long after; by then all the child wrote is in them.
bool collect_output(pid_t pid, Pipe& out, Pipe& err, RunResult& result, Clock::time_point deadline,
                    SignalSender& sender, const RunOptions& options, std::optional<int>& ended) {
  const bool close_after_first_line = options.close_stdout_after_first_line;
  // An unread output counts as open, unwatched, until the tool has ended.
  pollfd watched[2] = {{options.stdout_unread ? -1 : out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  const std::size_t sizes[2] = {options.stdout_sip != 0 ? options.stdout_sip : sizeof buffer, sizeof buffer};
  while (open_count > 0) {
    sender.send_when_due();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int wait = sender.pending() ? 1 : static_cast<int>(std::min<std::int64_t>(left.count(), 20));
    const int ready = ::poll(watched, 2, wait);
    if (ready < 0 && errno != EINTR) return false;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      const ssize_t got = ::read(watched[i].fd, buffer, sizes[i]);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
        if (i == 0) sender.saw_output();
        if (i == 0 && options.on_output) options.on_output(result.out);
        if (i == 0 && options.stdout_sip != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      } else if (got == 0 || errno != EINTR) {
        watched[i].fd = -1;
        --open_count;
      }
    }
    if (close_after_first_line && watched[0].fd >= 0 && result.out.find('\n') != std::string::npos) {
      out.close_read();
      watched[0].fd = -1;
      --open_count;
    }
    int status = 0;
    if (open_count > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
      ended = status;
      if (options.stdout_unread) watched[0].fd = out.read_end();
      for (int i = 0; i < 2; ++i) {
        if (watched[i].fd >= 0 && drain(watched[i].fd, *sinks[i]) && i == 0) sender.saw_output();
      }
      break;
    }
  }
  result.output_time = sender.output_time();
  return true;
}

// posix_spawn can only set signals back to their defaults; one that is to
// stay ignored is ignored here while the child starts, and inherited.
class IgnoredWhileSpawning {
 public:
  explicit IgnoredWhileSpawning(int signal_number) : signal_(signal_number) {
    if (signal_ == 0) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(signal_, &ignore, &previous_);
  }
  ~IgnoredWhileSpawning() {
    if (signal_ != 0) ::sigaction(signal_, &previous_, nullptr);
  }
  IgnoredWhileSpawning(const IgnoredWhileSpawning&) = delete;
  IgnoredWhileSpawning& operator=(const IgnoredWhileSpawning&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

bool wait_for_exit(pid_t pid, int& status, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Under Wine a program now and then ends with status 1 before it has run,
// saying nothing: about one run in a thousand here, with many runs at once.
// The tool never ends so (it exits 0 or -1, or by a signal), so that run is
// made once more, and the test's log says so.
bool lost_by_launcher(const RunResult& result) {
  return !environment_value("PAGEMIGRATE_TOOL_LAUNCHER").empty() && result.exited && result.exit_status == 1 &&
         result.out.empty() && result.err.empty();
}

}  // namespace

std::vector<std::string> tool_command() {
  std::vector<std::string> command;
  const std::string launcher = environment_value("PAGEMIGRATE_TOOL_LAUNCHER");
  if (!launcher.empty()) command.push_back(launcher);
  const std::string tool = environment_value("PAGEMIGRATE_TOOL");
  command.push_back(tool.empty() ? std::string(PAGEMIGRATE_TOOL_PATH) : tool);
  return command;
}

unsigned tool_jobs() {
  const std::string jobs = environment_value("PAGEMIGRATE_TOOL_JOBS");
  return jobs.empty() ? 0 : static_cast<unsigned>(std::stoul(jobs));
}

ToolEnvironment::ToolEnvironment(const std::vector<std::string>& changes) {
  for (char** entry = environ; *entry != nullptr; ++entry) entries_.emplace_back(*entry);
  set_variable(entries_, "LC_ALL=C");
  for (const std::string& change : changes) set_variable(entries_, change);
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

RunResult run_tool(const std::vector<std::string>& arguments, const RunOptions& options) {
  std::vector<std::string> words = tool_command();
  if (const unsigned jobs = tool_jobs(); jobs != 0) words.insert(words.end(), {"-j", std::to_string(jobs)});
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Whether the run left its folder untouched is known only from before.
  std::optional<Tree> before;
  const bool launched = !environment_value("PAGEMIGRATE_TOOL_LAUNCHER").empty();
  if (launched && !options.working_folder.empty()) before = snapshot(options.working_folder);
  RunResult result = run_command(words, options);
  if (!lost_by_launcher(result)) return result;
  if (before && !tree_difference(*before, snapshot(options.working_folder)).empty()) {
    std::cerr << "the launcher ended the tool with status 1 before it said anything, but the tree changed: "
                 "not run again\n";
    return result;
  }
  std::cerr << "the launcher ended the tool with status 1 before it said anything; running it again\n";
  return run_command(std::move(words), options);
}

RunResult run_command(std::vector<std::string> words, const RunOptions& options) {
  RunResult result;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Pipe out;
  Pipe err;
  if (!out.ok() || !err.ok()) {
    result.start_error = "pipe failed";
    return result;
  }
  SpawnSetup setup;
  ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.stdout_to_full_device) {
    ::posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
  } else {
    ::posix_spawn_file_actions_adddup2(&setup.actions, out.write_end(), STDOUT_FILENO);
  }
  ::posix_spawn_file_actions_adddup2(&setup.actions, err.write_end(), STDERR_FILENO);
  // Nothing the test program inherited reaches the tool: a handle limit
  // then counts the tool's own.
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  if (options.closed_descriptor) ::posix_spawn_file_actions_addclose(&setup.actions, *options.closed_descriptor);
  // The flag belongs to the open pipe, so the tool's standard output has it.
  if (options.stdout_nonblocking) ::fcntl(out.write_end(), F_SETFL, ::fcntl(out.write_end(), F_GETFL) | O_NONBLOCK);
  if (options.stdout_pipe_size != 0) ::fcntl(out.write_end(), F_SETPIPE_SZ, options.stdout_pipe_size);
  if (!options.working_folder.empty()) {
    ::posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_folder.c_str());
  }
  // Its own process group, so a timeout also ends whatever it started.
  ::posix_spawnattr_setpgroup(&setup.attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  const ToolEnvironment environment(options.environment);
  pid_t pid = -1;
  int spawned = 0;
  {
    const IgnoredWhileSpawning ignored(options.ignored_signal);
    // Spawning has no umask of its own to set: the child takes this process's.
    const mode_t own_umask = options.umask ? ::umask(*options.umask) : 0;
    spawned = ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environment.get());
    if (options.umask) ::umask(own_umask);
  }
  out.close_write();
  err.close_write();
  if (spawned != 0) {
    result.start_error = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  result.started = true;

  const auto deadline = Clock::now() + options.timeout;
  SignalSender sender(pid, options, out.read_end());
  std::optional<int> ended;
  const bool collected = collect_output(pid, out, err, result, deadline, sender, options, ended);
  result.signal_sent = sender.sent();
  int status = ended.value_or(0);
  if (!collected || (!ended && !wait_for_exit(pid, status, deadline))) {
    result.timed_out = true;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::size_t next = end == std::string::npos ? out.size() : end + 1;
    lines.push_back(out.substr(at, next - at));
    at = next;
  }
  return lines;
}

}  // namespace pagemigrate::e2e
