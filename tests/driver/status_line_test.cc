// The status line's text, on a clock the test moves: the figures each case
// expects follow from its scenario, the words from the message table.
#include "driver/status/status_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/messages.h"

namespace pagemigrate {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint64_t MIB = 1024 * 1024;

class StatusLineText : public ::testing::Test {
 protected:
  // Any start will do: only the time since it counts.
  Clock::time_point now_ = Clock::time_point() + std::chrono::hours(5);
  StatusLine line_{[this] { return now_; }};

  void work(int entries) {
    for (int i = 0; i < entries; ++i) line_.entry_worked();
  }
  void print(int entries) {
    for (int i = 0; i < entries; ++i) line_.entry_printed();
  }
};

std::string so_far(const std::string& printed, const std::string& bytes, const std::string& rate,
                   MessageId id = MessageId::PROGRESS_SO_FAR) {
  return format_message(id, {printed, bytes, rate});
}

std::string of_total(const std::string& printed, const std::string& total, const std::string& share,
                     const std::string& bytes, const std::string& rate, MessageId id = MessageId::PROGRESS_OF_TOTAL) {
  return format_message(id, {printed, total, share, bytes, rate});
}

struct Counts {
  const char* name;
  bool steps_write;
  std::optional<TreeTotal> total;
  int printed;
  std::uint64_t written;
  std::uint64_t taken_in;
  std::uint64_t other_read;
  milliseconds elapsed;
  std::string expected;
};

// No estimate comes into these: each has too little of the run seen.
TEST_F(StatusLineText, SaysWhatTheLogShowsAndWhatTheStepsHandled) {
  const std::vector<Counts> cases = {
      {"NothingDoneYet", true, std::nullopt, 0, 0, 0, 0, milliseconds(0), so_far("0", "0", "0")},
      // 3000 bytes are 2.9 KiB; no total until the count is in.
      {"CountNotInYet", true, std::nullopt, 4, 3000, 2000, 0, milliseconds(3000), so_far("4", "2.9K", "1000")},
      {"CountInNothingPrinted", true, TreeTotal{4, 4096}, 0, 512, 512, 0, milliseconds(500),
       of_total("0", "4", "0%", "512", "1.0K")},
      // 2.5 GiB in 10 s; a share rounds down.
      {"AllButOneOfThree", true, TreeTotal{3, 6 * MIB * 512}, 2, 5 * MIB * 512, 0, 0, milliseconds(10000),
       of_total("2", "3", "66%", "2.5G", "256.0M")},
      {"EmptyTree", true, TreeTotal{0, 0}, 0, 0, 0, 0, milliseconds(500), of_total("0", "0", "100%", "0", "0")},
      // A source that grew since its count: more printed than it held.
      {"MoreThanCounted", true, TreeTotal{3, 300}, 4, 400, 400, 0, milliseconds(500), so_far("4", "400", "800")},
      // A check writes nothing: the bytes it read are shown, with the word
      // that says so, those of the source and those compared with alike.
      {"ReadingRun", false, std::nullopt, 2, 0, 1000, 24, milliseconds(1000),
       so_far("2", "1.0K", "1.0K", MessageId::PROGRESS_READ_SO_FAR)},
      {"ReadingRunCounted", false, TreeTotal{8, 4096}, 2, 0, 2048, 0, milliseconds(500),
       of_total("2", "8", "25%", "2.0K", "4.0K", MessageId::PROGRESS_READ_OF_TOTAL)},
  };
  for (const Counts& c : cases) {
    SCOPED_TRACE(c.name);
    line_.run_started(c.steps_write);
    if (c.total) line_.tree_total_counted(*c.total);
    print(c.printed);
    line_.bytes_written(c.written);
    line_.source_bytes_taken_in(c.taken_in);
    line_.other_bytes_read(c.other_read);
    now_ += c.elapsed;
    EXPECT_EQ(line_.text(), c.expected);
    line_.run_finished();
  }
}

// The second run of the process counts neither the first's entries and
// bytes nor its time, nor takes its total.
TEST_F(StatusLineText, SecondRunStartsFromZero) {
  line_.run_started(true);
  line_.tree_total_counted({5, 2048});
  work(5);
  print(5);
  line_.copied(2048);
  now_ += milliseconds(10000);
  line_.run_finished();
  now_ += milliseconds(60000);
  line_.run_started(true);
  print(1);
  line_.bytes_written(1024);
  now_ += milliseconds(1000);
  EXPECT_EQ(line_.text(), so_far("1", "1.0K", "1.0K"));
}

// A run played on the fake clock: its entries, each with its bytes and the
// seconds it takes, done by a number of workers taking them in walk order,
// its bytes taken in evenly as it goes. The line is looked at ten times a
// second; what it says of the time left is held against the time the
// scenario has left.
struct Entry {
  std::uint64_t bytes;
  double seconds;
};

struct Played {
  int looks = 0;
  int estimates = 0;          // looks that showed one, after a tenth of the bytes
  int looks_after_tenth = 0;  // looks after a tenth of the bytes
  double worst_factor = 1;
  std::vector<std::string> wrong;  // the looks past a factor of two
};

std::optional<double> seconds_left_in(const std::string& text) {
  const std::string marked = format_message(MessageId::PROGRESS_WITH_TOTAL, {"#", "#", "#", "#", "#", "@"});
  const std::string before = marked.substr(marked.rfind('#') + 1, marked.find('@') - marked.rfind('#') - 1);
  const std::size_t at = text.find(before);
  if (at == std::string::npos) return std::nullopt;
  return std::stod(text.substr(at + before.size()));
}

class TimeLeftPlayed : public StatusLineText {
 protected:
  Played play(const std::vector<Entry>& entries, unsigned workers, double pause_first = 0) {
    TreeTotal total{entries.size(), 0};
    for (const Entry& entry : entries) total.bytes += entry.bytes;
    // When each entry starts and ends, workers taking the next as they free.
    std::vector<double> starts(entries.size());
    std::vector<double> ends(entries.size());
    std::vector<double> free_at(workers, pause_first);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto worker = std::min_element(free_at.begin(), free_at.end());
      starts[i] = *worker;
      ends[i] = *worker += entries[i].seconds;
    }
    const double end = *std::max_element(ends.begin(), ends.end());
    line_.run_started(true);
    line_.tree_total_counted(total);
    Played played;
    std::uint64_t taken_in = 0;
    std::uint64_t worked = 0;
    std::uint64_t printed = 0;
    for (int tick = 1; tick * 0.1 < end; ++tick) {
      const double t = tick * 0.1;
      now_ += milliseconds(100);
      std::uint64_t taken_by_now = 0;
      std::uint64_t worked_by_now = 0;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (ends[i] <= t) {
          taken_by_now += entries[i].bytes;
          ++worked_by_now;
        } else if (starts[i] < t) {
          taken_by_now +=
              static_cast<std::uint64_t>(static_cast<double>(entries[i].bytes) * (t - starts[i]) / entries[i].seconds);
        }
      }
      line_.source_bytes_taken_in(taken_by_now - taken_in);
      taken_in = taken_by_now;
      work(static_cast<int>(worked_by_now - worked));
      worked = worked_by_now;
      while (printed < entries.size() && ends[printed] <= t) {
        line_.entry_printed();
        ++printed;
      }
      const std::string text = line_.text();
      ++played.looks;
      if (taken_in * 10 < total.bytes) continue;
      ++played.looks_after_tenth;
      const std::optional<double> shown = seconds_left_in(text);
      if (!shown) continue;
      ++played.estimates;
      // Shown in whole seconds: half a second either way is the rounding.
      const double actual = end - t;
      const double factor = std::max(std::max(*shown - 0.5, 0.0) / actual, actual / (*shown + 0.5));
      played.worst_factor = std::max(played.worst_factor, factor);
      if (factor > 2)
        played.wrong.push_back("at " + std::to_string(t) + " s: " + text + ", " + std::to_string(actual) + " s left");
    }
    line_.run_finished();
    return played;
  }
};

std::vector<Entry> large_then_small(std::uint64_t large_bytes, double large_seconds, int small, double small_seconds) {
  std::vector<Entry> entries{{large_bytes, large_seconds}};
  entries.insert(entries.end(), static_cast<std::size_t>(small), Entry{40, small_seconds});
  return entries;
}

void expect_honest(const Played& played, double shown_share) {
  EXPECT_TRUE(played.wrong.empty()) << played.wrong.size() << " looks past a factor of two, the first "
                                    << played.wrong.front();
  EXPECT_GE(played.estimates, static_cast<int>(shown_share * played.looks_after_tenth))
      << played.estimates << " estimates in " << played.looks_after_tenth << " looks";
}

// One large step in hand holds every later entry back from the log; its
// bytes tell how far the run has got. At one job what comes after it is of
// a kind not seen yet, so no estimate is shown until it is.
TEST_F(TimeLeftPlayed, LargeStepInHand) {
  const std::vector<Entry> entries = large_then_small(600 * MIB, 10, 3000, 0.001);
  const Played alone = play(entries, 1);
  expect_honest(alone, 0.1);
  const Played many = play(entries, 16);
  expect_honest(many, 0.8);
}

TEST_F(TimeLeftPlayed, RunOfSmallOnes) {
  std::vector<Entry> entries;
  for (int i = 0; i < 100000; ++i) {
    entries.push_back({static_cast<std::uint64_t>(50 + i % 1450), 0.002 + (i % 7) * 0.0005});
  }
  expect_honest(play(entries, 1), 0.9);
  expect_honest(play(entries, 16), 0.9);
}

// Pages and pictures of every size, a few large, and a pause before the
// first while the walk gets going.
TEST_F(TimeLeftPlayed, MixedSite) {
  std::vector<Entry> entries;
  std::uint64_t state = 1;
  for (int i = 0; i < 3000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const std::uint64_t bytes = (state >> 33) % (i % 50 == 0 ? 8 * MIB : 200 * 1024);
    entries.push_back({bytes, 0.002 + static_cast<double>(bytes) / (10.0 * MIB)});
  }
  expect_honest(play(entries, 1, 0.5), 0.9);
  expect_honest(play(entries, 8, 0.5), 0.9);
}

// Before anything is done, and while nothing more is, there is nothing to
// go by.
TEST_F(StatusLineText, NoEstimateBeforeAnythingIsDone) {
  line_.run_started(true);
  line_.tree_total_counted({100, 100 * MIB});
  for (int tick = 0; tick < 50; ++tick) {
    now_ += milliseconds(100);
    EXPECT_EQ(line_.text(), of_total("0", "100", "0%", "0", "0"));
  }
}

}  // namespace
}  // namespace pagemigrate
