#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pagemigrate::e2e {

// The program that is tested: PAGEMIGRATE_TOOL when set, else the one this
// build made. PAGEMIGRATE_TOOL_LAUNCHER, when set, names a program that runs
// it (the tool then becomes the launcher's first argument).
std::vector<std::string> tool_command();

// The job count every run of the tool is given (PAGEMIGRATE_TOOL_JOBS, so
// that the whole table runs once at -j 1 and once at a high count); 0 when
// runs are given none.
unsigned tool_jobs();

// The environment every run gets: this process's, with LC_ALL=C, so that
// bytes a test pins never hang on the caller's locale, then the changes
// given: "NAME=value" sets a variable, a bare "NAME" removes it. A launcher
// may set its own; cmake/wine-run sets the one PAGEMIGRATE_WINE_LANG names,
// by default the Japanese one that gives code page 932.
class ToolEnvironment {
 public:
  explicit ToolEnvironment(const std::vector<std::string>& changes = {});
  ToolEnvironment(const ToolEnvironment&) = delete;
  ToolEnvironment& operator=(const ToolEnvironment&) = delete;

  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

using Clock = std::chrono::steady_clock;

// What a run's signal may wait for.
struct RunningTool {
  pid_t pid = 0;
  std::size_t log_unread = 0;    // bytes of standard output waiting in its pipe
  std::size_t log_capacity = 0;  // what that pipe holds
};

struct RunOptions {
  std::string working_folder;          // empty: this process's own
  bool stdout_to_full_device = false;  // every write to standard output fails
  std::optional<mode_t> umask{};       // empty: this process's own
  std::chrono::seconds timeout{20};
  std::vector<std::string> environment{};  // changes to ToolEnvironment's
  // When not 0, sent to the tool once its standard output has shown a byte
  // and send_signal_now answers true (always, when it is empty). It is asked
  // at every output and every millisecond, with the time since that byte.
  int signal = 0;
  std::function<bool(Clock::duration since_first_output)> send_signal_now{};
  // Started with this signal ignored, as under nohup; 0 for none.
  int ignored_signal = 0;
  // Standard output is closed after its first line, as "| head -1" does.
  bool close_stdout_after_first_line = false;
  // Sent the options' signal once this answers true instead, output read or
  // not; asked every millisecond. For a tool whose output nobody reads,
  // once its log is full, or one held at a known point.
  std::function<bool(const RunningTool& tool)> send_signal_when{};
  // Standard output is not read until the tool has ended, as a pipe
  // whose reader has stalled.
  bool stdout_unread = false;
  // Standard output is a pipe left non-blocking, as a parent may leave it,
  // read this many bytes at a time with a pause between; 0 reads at once.
  bool stdout_nonblocking = false;
  std::size_t stdout_sip = 0;
  // The pipe's capacity in bytes, where the system lets it be set; 0
  // leaves the system's.
  int stdout_pipe_size = 0;
  // Called with all of standard output so far, after each read of it.
  std::function<void(const std::string& out)> on_output{};
  // Started with this descriptor (0, 1 or 2) closed, as "<&-", ">&-" or
  // "2>&-" leave it; nothing of that stream is captured.
  std::optional<int> closed_descriptor{};
};

struct RunResult {
  bool started = false;
  std::string start_error;
  bool timed_out = false;
  bool exited = false;
  int exit_status = -1;  // as the parent sees it, 0..255
  int signal = 0;        // what ended it, when it did not exit
  bool signal_sent = false;
  // From the first byte read from standard output to the last.
  Clock::duration output_time{};
  std::string out;
  std::string err;
};

// Runs the tool directly (no shell), with "-j N" in front of the arguments
// when tool_jobs() is not 0, stdin at /dev/null and both output streams
// captured until it ends; a run that outlives the timeout is killed.
RunResult run_tool(const std::vector<std::string>& arguments, const RunOptions& options = {});

// The same for any program: words[0] is looked up on PATH.
RunResult run_command(std::vector<std::string> words, const RunOptions& options = {});

// What a run printed, line by line, each with its line feed; a last line
// without one is kept as it is.
std::vector<std::string> lines_of(const std::string& out);

}  // namespace pagemigrate::e2e
