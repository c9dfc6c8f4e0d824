#include "driver/job_count.h"

#include <algorithm>

#include "platform/platform.h"

namespace pagemigrate {
namespace {

constexpr unsigned MOST_USEFUL_JOBS = 8;

}  // namespace

unsigned default_job_count() { return std::clamp(platform::usable_processors(), 1u, MOST_USEFUL_JOBS); }

}  // namespace pagemigrate
