#include "driver/cli/job_count.h"

#include <algorithm>

#include "platform/platform.h"

namespace pagemigrate {
namespace {

// A worker waits now and then (for a folder's lock in the system, the disk,
// or work from the walk), and the walk and the log are threads of their
// own, so with one job for each processor a processor idles at times; with
// two for each, two and four processors stayed busy. Past eight jobs a run
// is no faster on an SSD here: the files made in one folder queue for its
// lock (bench/README.md).
constexpr unsigned JOBS_PER_PROCESSOR = 2;
constexpr unsigned MOST_USEFUL_JOBS = 8;

}  // namespace

unsigned default_job_count() {
  const unsigned processors = std::clamp(platform::usable_processors(), 1u, MOST_USEFUL_JOBS);
  return std::min(JOBS_PER_PROCESSOR * processors, MOST_USEFUL_JOBS);
}

}  // namespace pagemigrate
