/*
 * Redraws one status line on standard error from a thread of its own, using relaxed atomic
 * counters that are raised as steps are decided and printed. choose_progress has to run before a
 * ProgressDisplay is built, since the constructor and destructor both act on the flags it sets.
 * The drawer and, on a shared terminal, the log's hook meet at line_mutex, which guards
 * drawn_columns, the width still on screen.
 */
#include "driver/progress_display.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

#include "common/console.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

constexpr std::chrono::milliseconds REDRAW_EVERY{100};

std::atomic<std::uint64_t> steps_decided{0};
std::atomic<std::uint64_t> steps_printed{0};
std::atomic<bool> walk_over{false};
bool shown = false;
bool shares_terminal = false;

// Drawn lines and the log's writes take turns on a shared terminal.
std::mutex line_mutex;
std::size_t drawn_columns = 0;
// Written before the drawer thread starts, so the drawer reads it without a lock.
std::chrono::steady_clock::time_point started;

// The line never reaches the last column, where a terminal would wrap.
std::size_t usable_columns() {
  const unsigned columns = platform::terminal_columns();
  return columns > 1 ? columns - 1 : 1;
}

std::string blanked(std::size_t columns) {
  std::string line(columns + 2, ' ');
  line.front() = '\r';
  line.back() = '\r';
  return line;
}

// Called with line_mutex held.
void clear_drawn_line() {
  if (drawn_columns == 0) return;
  platform::write_standard_error_at_once(blanked(drawn_columns));
  drawn_columns = 0;
}

void clear_before_log_write() {
  const std::lock_guard lock(line_mutex);
  clear_drawn_line();
}

std::string in_units(double amount) {
  static constexpr const char* UNITS[] = {"", "K", "M", "G", "T"};
  std::size_t unit = 0;
  // The last unit takes whatever is left: 1536 becomes 1.5K, while 2048T stays 2048.0T.
  while (amount >= 1024 && unit + 1 < std::size(UNITS)) {
    amount /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f%s" : "%.1f%s", amount, UNITS[unit]);
  return text;
}

std::string status_text() {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::uint64_t printed = steps_printed.load(std::memory_order_relaxed);
  const std::uint64_t decided = steps_decided.load(std::memory_order_relaxed);
  const auto bytes = static_cast<double>(platform::bytes_written_so_far());
  const std::string rate = in_units(seconds > 0 ? bytes / seconds : 0);
  // Until the walk is over the count decided still grows, so a share of it would mislead; zero
  // decided would also divide by zero below.
  if (!walk_over.load(std::memory_order_relaxed) || decided == 0) {
    return format_message(MessageId::PROGRESS_SO_FAR, {std::to_string(printed), in_units(bytes), rate});
  }
  char share[16];
  std::snprintf(share, sizeof share, "%u%%", static_cast<unsigned>(printed * 100 / decided));
  // Takes the average pace so far for the rest: 50 of 200 printed after 10 seconds is 25%, and 10
  // * 150 / 50 leaves 30 seconds.
  const double left =
      printed == 0 ? 0 : seconds * static_cast<double>(decided - printed) / static_cast<double>(printed);
  char seconds_left[32];
  std::snprintf(seconds_left, sizeof seconds_left, "%.0f", left);
  return format_message(MessageId::PROGRESS_WITH_TOTAL,
                        {std::to_string(printed), std::to_string(decided), share, in_units(bytes), rate, seconds_left});
}

// Drawn over what was there, padded so that a shorter line leaves nothing
// of a longer one.
void draw() {
  const bool utf8 = texts_are_utf8();
  const std::string text = status_text();
  const std::string_view cut = cut_to_columns(text, usable_columns(), utf8);
  const std::size_t columns = columns_of(cut, utf8);
  std::string line = "\r";
  line.append(cut);
  const std::lock_guard lock(line_mutex);
  if (drawn_columns > columns) line.append(drawn_columns - columns, ' ');
  // A dropped write keeps the old width, so the next draw still pads over what the screen holds:
  // 40 columns followed by 35 adds 5 spaces.
  if (platform::write_standard_error_at_once(line)) drawn_columns = columns;
}

}  // namespace

void choose_progress(ProgressWhen when) {
  const bool error_terminal = platform::standard_error_is_terminal();
  const bool output_terminal = platform::standard_output_is_terminal();
  switch (when) {
    case ProgressWhen::AUTO:
      shown = error_terminal && !output_terminal;
      break;
    case ProgressWhen::ALWAYS:
      shown = error_terminal;
      break;
    case ProgressWhen::NEVER:
      shown = false;
      break;
  }
  // Only ALWAYS can make this true, as AUTO draws nothing when standard output is a terminal.
  shares_terminal = shown && output_terminal;
}

void note_step_decided() { steps_decided.fetch_add(1, std::memory_order_relaxed); }
void note_step_printed() { steps_printed.fetch_add(1, std::memory_order_relaxed); }
void note_walk_over() { walk_over.store(true, std::memory_order_relaxed); }

ProgressDisplay::ProgressDisplay() {
  if (!shown) return;
  started = std::chrono::steady_clock::now();
  if (shares_terminal) call_before_each_log_write(clear_before_log_write);
  try {
    drawer_ = std::thread(&ProgressDisplay::redraw_until_stopped, this);
  } catch (const std::system_error&) {
    // A run without its status line is the same run.
  }
}

ProgressDisplay::~ProgressDisplay() {
  if (drawer_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_asked_.notify_one();
    // Joined before the line is cleared, or a late draw could put it back.
    drawer_.join();
  }
  if (!shown) return;
  call_before_each_log_write(nullptr);
  const std::lock_guard lock(line_mutex);
  clear_drawn_line();
}

// Drawn at once, then about ten times a second.
void ProgressDisplay::redraw_until_stopped() {
  std::unique_lock lock(mutex_);
  // The mutex is free while drawing, so the destructor can set the flag meanwhile; the predicate
  // then sees it before any sleep.
  do {
    lock.unlock();
    draw();
    lock.lock();
  } while (!stop_asked_.wait_for(lock, REDRAW_EVERY, [&] { return stopping_; }));
}

}  // namespace pagemigrate
