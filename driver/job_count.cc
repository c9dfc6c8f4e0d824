#include "driver/job_count.h"

#include <algorithm>

#include "platform/platform.h"

namespace pagemigrate {
namespace {

// Past eight jobs a run is no faster on an SSD here: the files made in one
// folder queue for its lock, and the walk and the log are one thread each
// (bench/README.md).
constexpr unsigned MOST_USEFUL_JOBS = 8;

}  // namespace

unsigned default_job_count() { return std::clamp(platform::usable_processors(), 1u, MOST_USEFUL_JOBS); }

}  // namespace pagemigrate
