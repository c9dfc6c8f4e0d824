#include "driver/job_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>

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
// under taskset on two cores of fifteen gets two jobs for each of them.
TEST(JobCount, TwoForEachProcessorOfTheAffinityMask) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const unsigned before = platform::usable_processors();
  EXPECT_LE(before, static_cast<unsigned>(CPU_COUNT(&allowed)));
  for (const int processors : {1, 2}) {
    SCOPED_TRACE(processors);
    const cpu_set_t chosen = first_processors(allowed, processors);
    ASSERT_EQ(::sched_setaffinity(0, sizeof chosen, &chosen), 0);
    const unsigned usable = platform::usable_processors();
    const unsigned jobs = default_job_count();
    ::sched_setaffinity(0, sizeof allowed, &allowed);
    // A cgroup's limit may be tighter still.
    EXPECT_EQ(usable, std::min(before, static_cast<unsigned>(processors)));
    EXPECT_EQ(jobs, 2 * usable);
  }
}

TEST(JobCount, StopsWhereMoreJobsStopHelping) {
  EXPECT_GE(default_job_count(), 1u);
  EXPECT_LE(default_job_count(), 8u);
}

}  // namespace
}  // namespace pagemigrate
