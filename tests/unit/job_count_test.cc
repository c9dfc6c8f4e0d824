#include "driver/cli/job_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "platform/platform.h"

namespace pagemigrate {
namespace {

// The first count processors this thread may run on.
cpu_set_t first_processors(const cpu_set_t& allowed, int count) {
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++kept;
    }
  }
  return chosen;
}

// The processors this thread may run on count, not the machine's: a process
// under taskset on two cores of fifteen gets two jobs for each of them, and
// past four processors more jobs stop helping, so five give eight.
struct ProcessorsAndJobs {
  const char* name;
  int processors;
  unsigned jobs;
};

void PrintTo(const ProcessorsAndJobs& row, std::ostream* out) { *out << row.name; }

class JobCount : public ::testing::TestWithParam<ProcessorsAndJobs> {};

TEST_P(JobCount, ComesFromTheProcessorsOfTheAffinityMask) {
  const ProcessorsAndJobs& row = GetParam();
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const unsigned before = platform::usable_processors();
  EXPECT_LE(before, static_cast<unsigned>(CPU_COUNT(&allowed)));
  const unsigned wanted = static_cast<unsigned>(row.processors);
  if (before < wanted && row.jobs != 2 * wanted) {
    GTEST_SKIP() << "this process may use " << before << " processors, too few to show " << row.jobs << " jobs";
  }
  const cpu_set_t chosen = first_processors(allowed, row.processors);
  ASSERT_EQ(::sched_setaffinity(0, sizeof chosen, &chosen), 0);
  const unsigned usable = platform::usable_processors();
  const unsigned jobs = default_job_count();
  ::sched_setaffinity(0, sizeof allowed, &allowed);
  // A cgroup's limit may be tighter still; below the cap, two jobs for each
  // processor all the same.
  EXPECT_EQ(usable, std::min(before, wanted));
  EXPECT_EQ(jobs, usable == wanted ? row.jobs : 2 * usable);
}

INSTANTIATE_TEST_SUITE_P(Processors, JobCount,
                         ::testing::Values(ProcessorsAndJobs{"One", 1, 2}, ProcessorsAndJobs{"Two", 2, 4},
                                           ProcessorsAndJobs{"Four", 4, 8}, ProcessorsAndJobs{"Five", 5, 8}),
                         [](const ::testing::TestParamInfo<ProcessorsAndJobs>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace pagemigrate
