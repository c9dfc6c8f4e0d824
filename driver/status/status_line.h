#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/console.h"
#include "driver/status/terminal_line.h"
#include "driver/status/time_left.h"
#include "driver/steps/run_observer.h"

namespace pagemigrate {

enum class ProgressWhen {
  AUTO,    // when standard error is a terminal and standard output is not
  ALWAYS,  // whenever standard error is a terminal
  NEVER,
};

/// Decides, once at the start, whether runs draw a status line.
void choose_progress(ProgressWhen when);

/// Where the status line reads the time.
using StatusClock = std::function<std::chrono::steady_clock::time_point()>;

/// The status line of a run, fed by the run as its observer. From
/// run_started to run_finished, and where the choice says so, it is drawn on
/// standard error about ten times a second, and cleared at the end. It says
/// how many entries the log shows, of how many the tree holds once its count
/// is in, the bytes written (or, where the steps only read, the bytes read),
/// their rate and, where an honest estimate can be had, the seconds left. No
/// write of it ever waits: one the terminal cannot take at once is dropped.
/// Each run counts from zero.
class StatusLine final : public RunObserver, private LogTerminalSharer {
 public:
  StatusLine();
  explicit StatusLine(StatusClock clock);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  void run_started(bool steps_write) override;
  bool wants_tree_total() const override { return shown_; }
  void tree_total_counted(const TreeTotal& total) override;
  void entry_worked() override { worked_.fetch_add(1, std::memory_order_relaxed); }
  void entry_printed() override { printed_.fetch_add(1, std::memory_order_relaxed); }
  void source_bytes_taken_in(std::uint64_t bytes) override { taken_in_.fetch_add(bytes, std::memory_order_relaxed); }
  void other_bytes_read(std::uint64_t bytes) override { other_read_.fetch_add(bytes, std::memory_order_relaxed); }
  void bytes_written(std::uint64_t bytes) override { written_.fetch_add(bytes, std::memory_order_relaxed); }
  void run_finished() override;

  /// What the line says at the clock's now. Each call is also a look at
  /// how far the run has got, for the seconds left.
  std::string text();

 private:
  void redraw_until_stopped();
  void draw();
  void stop_drawing();
  void clear_drawn_line();
  void before_log_write() override;
  void after_log_write() override;

  StatusClock clock_;
  std::chrono::steady_clock::time_point started_;
  bool steps_write_ = true;
  std::atomic<std::uint64_t> worked_{0};
  std::atomic<std::uint64_t> printed_{0};
  std::atomic<std::uint64_t> taken_in_{0};
  std::atomic<std::uint64_t> other_read_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> total_entries_{0};
  std::atomic<std::uint64_t> total_bytes_{0};
  std::atomic<bool> total_known_{false};
  // Only the thread that draws, or a test with no drawing, looks.
  TimeLeft time_left_;

  // Drawn lines and the log's writes take turns on a shared terminal.
  bool shown_ = false;
  bool shares_terminal_ = false;
  std::mutex line_mutex_;
  TerminalLine line_;

  std::mutex mutex_;
  std::condition_variable stop_asked_;
  bool stopping_ = false;
  std::thread drawer_;
};

}  // namespace pagemigrate
