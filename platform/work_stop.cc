#include <atomic>

#include "platform/platform.h"

namespace pagemigrate::platform {
namespace {

std::atomic<bool> abandoned{false};

}  // namespace

void abandon_work_in_hand(bool abandon) { abandoned.store(abandon, std::memory_order_relaxed); }

bool work_stop_requested() { return interruption_requested() || abandoned.load(std::memory_order_relaxed); }

}  // namespace pagemigrate::platform
