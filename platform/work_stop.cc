/*
 * Keeps one process-wide stop flag and byte total in relaxed atomics: any thread may set, add or
 * poll without a lock, but neither orders other memory between threads.
 */
#include <atomic>

#include "platform/platform.h"

namespace pagemigrate::platform {
namespace {

std::atomic<bool> abandoned{false};
std::atomic<std::uint64_t> bytes_written{0};

}  // namespace

void abandon_work_in_hand(bool abandon) { abandoned.store(abandon, std::memory_order_relaxed); }

void count_bytes_written(std::uint64_t bytes) { bytes_written.fetch_add(bytes, std::memory_order_relaxed); }

std::uint64_t bytes_written_so_far() { return bytes_written.load(std::memory_order_relaxed); }

bool work_stop_requested() { return interruption_requested() || abandoned.load(std::memory_order_relaxed); }

}  // namespace pagemigrate::platform
