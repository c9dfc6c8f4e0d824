#include "driver/status/status_line.h"

#include <algorithm>
#include <cstdio>
#include <optional>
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

void StatusLine::run_started(bool steps_write) {
  stop_drawing();
  started_ = clock_();
  steps_write_ = steps_write;
  worked_ = 0;
  printed_ = 0;
  taken_in_ = 0;
  other_read_ = 0;
  written_ = 0;
  total_known_ = false;
  time_left_ = {};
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

void StatusLine::tree_total_counted(const TreeTotal& total) {
  total_entries_.store(total.entries, std::memory_order_relaxed);
  total_bytes_.store(total.bytes, std::memory_order_relaxed);
  total_known_.store(true, std::memory_order_release);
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

namespace {

struct LineTexts {
  MessageId so_far;
  MessageId of_total;
  MessageId with_total;
};

constexpr LineTexts WRITING{MessageId::PROGRESS_SO_FAR, MessageId::PROGRESS_OF_TOTAL, MessageId::PROGRESS_WITH_TOTAL};
constexpr LineTexts READING{MessageId::PROGRESS_READ_SO_FAR, MessageId::PROGRESS_READ_OF_TOTAL,
                            MessageId::PROGRESS_READ_WITH_TOTAL};

}  // namespace

std::string StatusLine::text() {
  const double seconds = std::chrono::duration<double>(clock_() - started_).count();
  const std::uint64_t printed = printed_.load(std::memory_order_relaxed);
  const std::uint64_t shown_bytes =
      steps_write_ ? written_.load(std::memory_order_relaxed)
                   : taken_in_.load(std::memory_order_relaxed) + other_read_.load(std::memory_order_relaxed);
  const auto bytes = static_cast<double>(shown_bytes);
  const std::string rate = in_units(seconds > 0 ? bytes / seconds : 0);
  const LineTexts& texts = steps_write_ ? WRITING : READING;
  const bool total_known = total_known_.load(std::memory_order_acquire);
  const std::uint64_t total = total_entries_.load(std::memory_order_relaxed);
  // A source that grew during the run has more than its count: the total
  // is no longer known.
  if (!total_known || printed > total) {
    return format_message(texts.so_far, {std::to_string(printed), in_units(bytes), rate});
  }
  time_left_.sample(seconds, worked_.load(std::memory_order_relaxed), total, taken_in_.load(std::memory_order_relaxed),
                    total_bytes_.load(std::memory_order_relaxed));
  char share[16];
  std::snprintf(share, sizeof share, "%u%%", static_cast<unsigned>(total == 0 ? 100 : printed * 100 / total));
  // An estimate of ages says nothing a user can use.
  constexpr double MOST_SECONDS_SHOWN = 1e9;
  const std::optional<double> left = time_left_.seconds_left();
  if (!left || !(*left <= MOST_SECONDS_SHOWN)) {
    return format_message(texts.of_total,
                          {std::to_string(printed), std::to_string(total), share, in_units(bytes), rate});
  }
  char seconds_left[32];
  std::snprintf(seconds_left, sizeof seconds_left, "%.0f", std::max(0.0, *left));
  return format_message(texts.with_total,
                        {std::to_string(printed), std::to_string(total), share, in_units(bytes), rate, seconds_left});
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
