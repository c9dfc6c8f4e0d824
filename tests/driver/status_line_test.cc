// The status line's text, on a clock the test moves: the figures each case
// expects follow from its scenario, the words from the message table.
#include "driver/status/status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/messages.h"

namespace pagemigrate {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class StatusLineText : public ::testing::Test {
 protected:
  // Any start will do: only the time since it counts.
  Clock::time_point now_ = Clock::time_point() + std::chrono::hours(5);
  StatusLine line_{[this] { return now_; }};

  void decide(int steps) {
    for (int i = 0; i < steps; ++i) line_.step_decided();
  }
  void print(int steps) {
    for (int i = 0; i < steps; ++i) line_.step_printed();
  }
};

std::string so_far(const std::string& printed, const std::string& bytes, const std::string& rate) {
  return format_message(MessageId::PROGRESS_SO_FAR, {printed, bytes, rate});
}

std::string with_total(const std::string& printed, const std::string& decided, const std::string& share,
                       const std::string& bytes, const std::string& rate, const std::string& seconds_left) {
  return format_message(MessageId::PROGRESS_WITH_TOTAL, {printed, decided, share, bytes, rate, seconds_left});
}

struct Scenario {
  const char* name;
  int decided;
  int printed;
  std::uint64_t bytes;
  milliseconds elapsed;
  bool walk_over;
  std::string expected;
};

TEST_F(StatusLineText, SaysWhatTheRunHasDone) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  const std::vector<Scenario> scenarios = {
      // 1 MiB in 2 s is 512 KiB a second; 7 steps left at 1.5 a second.
      {"ThreeOfTenAfterTwoSeconds", 10, 3, MIB, milliseconds(2000), true,
       with_total("3", "10", "30%", "1.0M", "512.0K", "5")},
      {"NothingDoneYet", 0, 0, 0, milliseconds(0), false, so_far("0", "0", "0")},
      // 3000 bytes are 2.9 KiB; no total while the walk goes on.
      {"WalkNotOverYet", 7, 4, 3000, milliseconds(3000), false, so_far("4", "2.9K", "1000")},
      {"WalkOverWithNothingInIt", 0, 0, 0, milliseconds(500), true, so_far("0", "0", "0")},
      // Nothing printed yet tells nothing of the time left.
      {"WalkOverNothingPrinted", 4, 0, 512, milliseconds(1000), true, with_total("0", "4", "0%", "512", "512", "0")},
      // 2.5 GiB in 10 s; a share rounds down.
      {"AllButOneOfThree", 3, 2, 5 * MIB * 512, milliseconds(10000), true,
       with_total("2", "3", "66%", "2.5G", "256.0M", "5")},
      {"AllPrinted", 6, 6, 6 * MIB, milliseconds(4000), true, with_total("6", "6", "100%", "6.0M", "1.5M", "0")},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    line_.run_started();
    decide(s.decided);
    print(s.printed);
    if (s.bytes > 0) line_.bytes_done(s.bytes);
    if (s.walk_over) line_.walk_over();
    now_ += s.elapsed;
    EXPECT_EQ(line_.text(), s.expected);
    line_.run_finished();
  }
}

TEST_F(StatusLineText, BytesAddUpFromEveryCall) {
  line_.run_started();
  line_.bytes_done(1000);
  line_.bytes_done(24);
  now_ += milliseconds(1000);
  EXPECT_EQ(line_.text(), so_far("0", "1.0K", "1.0K"));
}

// The second run of the process neither counts the first's steps and bytes
// nor its time, nor takes its walk as over.
TEST_F(StatusLineText, SecondRunStartsFromZero) {
  line_.run_started();
  decide(5);
  print(5);
  line_.bytes_done(2048);
  line_.walk_over();
  now_ += milliseconds(10000);
  line_.run_finished();
  now_ += milliseconds(60000);
  line_.run_started();
  print(1);
  line_.bytes_done(1024);
  now_ += milliseconds(1000);
  EXPECT_EQ(line_.text(), so_far("1", "1.0K", "1.0K"));
}

}  // namespace
}  // namespace pagemigrate
