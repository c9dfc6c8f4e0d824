#include <windows.h>

#include <bit>

#include "platform/platform.h"

namespace pagemigrate::platform {

// The processors of the process's affinity, within its processor group.
unsigned usable_processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
}

// Lowers the thread's disk priority too.
void yield_to_other_threads() { ::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN); }

}  // namespace pagemigrate::platform
