#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "platform/win32/interrupt_win32.h"

namespace pagemigrate::platform {
namespace {

std::atomic<bool> requested{false};
// A handle on the thread that writes the log, never closed: the handler's
// thread may be using it at any moment.
std::atomic<HANDLE> log_writer{nullptr};
// Written by the handler's thread and read by CopyFileExA on the threads
// that copy, as that call expects of its flag.
BOOL copy_cancelled = FALSE;

bool stops_the_run(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return true;
    default:
      return false;
  }
}

// Runs on a thread of its own. Returning would end the process at once for a
// closed console, so the handler waits here until the main thread has
// removed the file it was writing and ended the process itself; the system
// gives a closing console a few seconds for that. A Ctrl+C that the process
// inherited as ignored never reaches the handler.
BOOL WINAPI on_console_event(DWORD event) {
  if (!stops_the_run(event)) return FALSE;
  requested.store(true);
  copy_cancelled = TRUE;
  wake_log_writer();
  ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

BOOL* copy_cancel_flag() { return &copy_cancelled; }

void catch_interruptions() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

bool interruption_requested() { return requested.load(std::memory_order_relaxed); }

void set_log_writer(bool this_thread) {
  HANDLE thread = nullptr;
  if (this_thread && !::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread, 0,
                                        FALSE, DUPLICATE_SAME_ACCESS)) {
    thread = nullptr;
  }
  log_writer.store(thread);
}

// A WriteFile blocked on a full pipe then fails with
// ERROR_OPERATION_ABORTED.
void wake_log_writer() {
  if (!requested.load()) return;
  if (const HANDLE thread = log_writer.load(); thread != nullptr) ::CancelSynchronousIo(thread);
}

void set_interruption_requested(bool requested_now) {
  requested.store(requested_now);
  copy_cancelled = requested_now ? TRUE : FALSE;
}

void end_interrupted_run() { ::ExitProcess(static_cast<UINT>(-1)); }

bool interruption_ends_by_signal() { return false; }

}  // namespace pagemigrate::platform
