#include "driver/status/status_line.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "common/console.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

constexpr std::chrono::milliseconds REDRAW_EVERY{100};

// The choice made once from the command line, for every run after it.
struct ProgressChoice {
  bool shown = false;
  bool shares_terminal = false;
};
ProgressChoice choice;

std::string in_units(double amount) {
  static constexpr const char* UNITS[] = {"", "K", "M", "G", "T"};
  std::size_t unit = 0;
  while (amount >= 1024 && unit + 1 < std::size(UNITS)) {
    amount /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f%s" : "%.1f%s", amount, UNITS[unit]);
  return text;
}

}  // namespace

// The log's write holds the line until it is over: a line drawn between
// the clearing and the write would have the log's line run on from it.
void StatusLine::before_log_write() {
  line_mutex_.lock();
  clear_drawn_line();
}

void StatusLine::after_log_write() { line_mutex_.unlock(); }

void choose_progress(ProgressWhen when) {
  const bool error_terminal = platform::standard_error_is_terminal();
  const bool output_terminal = platform::standard_output_is_terminal();
  switch (when) {
    case ProgressWhen::AUTO:
      choice.shown = error_terminal && !output_terminal;
      break;
    case ProgressWhen::ALWAYS:
      choice.shown = error_terminal;
      break;
    case ProgressWhen::NEVER:
      choice.shown = false;
      break;
  }
  choice.shares_terminal = choice.shown && output_terminal;
}

StatusLine::StatusLine() : StatusLine([] { return std::chrono::steady_clock::now(); }) {}

StatusLine::StatusLine(StatusClock clock) : clock_(std::move(clock)), started_(clock_()) {}

StatusLine::~StatusLine() { stop_drawing(); }

void StatusLine::run_started() {
  stop_drawing();
  started_ = clock_();
  decided_ = 0;
  printed_ = 0;
  bytes_ = 0;
  walk_over_ = false;
  shown_ = choice.shown;
  shares_terminal_ = choice.shares_terminal;
  if (!shown_) return;
  if (shares_terminal_) share_log_terminal(this);
  stopping_ = false;
  try {
    drawer_ = std::thread(&StatusLine::redraw_until_stopped, this);
  } catch (const std::system_error&) {
    // A run without its status line is the same run.
  }
}

void StatusLine::run_finished() { stop_drawing(); }

void StatusLine::stop_drawing() {
  if (drawer_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_asked_.notify_one();
    drawer_.join();
  }
  if (!shown_) return;
  shown_ = false;
  if (shares_terminal_) share_log_terminal(nullptr);
  const std::lock_guard lock(line_mutex_);
  clear_drawn_line();
}

std::string StatusLine::text() const {
  const double seconds = std::chrono::duration<double>(clock_() - started_).count();
  const std::uint64_t printed = printed_.load(std::memory_order_relaxed);
  const std::uint64_t decided = decided_.load(std::memory_order_relaxed);
  const auto bytes = static_cast<double>(bytes_.load(std::memory_order_relaxed));
  const std::string rate = in_units(seconds > 0 ? bytes / seconds : 0);
  if (!walk_over_.load(std::memory_order_relaxed) || decided == 0) {
    return format_message(MessageId::PROGRESS_SO_FAR, {std::to_string(printed), in_units(bytes), rate});
  }
  char share[16];
  std::snprintf(share, sizeof share, "%u%%", static_cast<unsigned>(printed * 100 / decided));
  const double left =
      printed == 0 ? 0 : seconds * static_cast<double>(decided - printed) / static_cast<double>(printed);
  char seconds_left[32];
  std::snprintf(seconds_left, sizeof seconds_left, "%.0f", left);
  return format_message(MessageId::PROGRESS_WITH_TOTAL,
                        {std::to_string(printed), std::to_string(decided), share, in_units(bytes), rate, seconds_left});
}

// Called with line_mutex_ held.
void StatusLine::clear_drawn_line() { line_.clear(); }

void StatusLine::draw() {
  const std::string line_text = text();
  // Never behind a log write that the terminal holds up: this redraw is
  // dropped instead.
  const std::unique_lock lock(line_mutex_, std::try_to_lock);
  if (!lock) return;
  line_.draw(line_text);
}

// Drawn at once, then about ten times a second.
void StatusLine::redraw_until_stopped() {
  std::unique_lock lock(mutex_);
  do {
    lock.unlock();
    draw();
    lock.lock();
  } while (!stop_asked_.wait_for(lock, REDRAW_EVERY, [&] { return stopping_; }));
}

}  // namespace pagemigrate
