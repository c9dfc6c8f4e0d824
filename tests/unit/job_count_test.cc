#include "driver/job_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>

#include "platform/platform.h"

namespace pagemigrate {
namespace {

// The processors this thread may run on, not the machine's: a process under
// taskset on two cores of fifteen gets two jobs.
TEST(JobCount, FollowsTheAffinityMask) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const unsigned before = platform::usable_processors();
  EXPECT_LE(before, static_cast<unsigned>(CPU_COUNT(&allowed)));
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++kept;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
  const unsigned usable = platform::usable_processors();
  const unsigned jobs = default_job_count();
  ::sched_setaffinity(0, sizeof allowed, &allowed);
  // A cgroup's limit may be tighter still.
  EXPECT_EQ(usable, std::min(before, 2u));
  EXPECT_EQ(jobs, usable);
}

TEST(JobCount, StopsWhereMoreJobsStopHelping) {
  EXPECT_GE(default_job_count(), 1u);
  EXPECT_LE(default_job_count(), 8u);
}

}  // namespace
}  // namespace pagemigrate
