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
#include "driver/walk/walk.h"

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

/// The status line of a run, fed by the run as its observer: the steps the
/// walk decided, the steps printed, the bytes written, whether the walk has
/// decided them all, and the time since the run started. From run_started
/// to run_finished, and where the choice says so, it is drawn on standard
/// error about ten times a second, and cleared at the end. No write of it
/// ever waits: one the terminal cannot take at once is dropped. Each run
/// counts from zero.
class StatusLine final : public RunObserver, private LogTerminalSharer {
 public:
  StatusLine();
  explicit StatusLine(StatusClock clock);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  void run_started() override;
  void step_decided() override { decided_.fetch_add(1, std::memory_order_relaxed); }
  void step_printed() override { printed_.fetch_add(1, std::memory_order_relaxed); }
  void bytes_done(std::uint64_t bytes) override { bytes_.fetch_add(bytes, std::memory_order_relaxed); }
  void walk_over() override { walk_over_.store(true, std::memory_order_relaxed); }
  void run_finished() override;

  /// What the line says at the clock's now.
  std::string text() const;

 private:
  void redraw_until_stopped();
  void draw();
  void stop_drawing();
  void clear_drawn_line();
  void before_log_write() override;
  void after_log_write() override;

  StatusClock clock_;
  std::chrono::steady_clock::time_point started_;
  std::atomic<std::uint64_t> decided_{0};
  std::atomic<std::uint64_t> printed_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<bool> walk_over_{false};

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
