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
std::atomic<DWORD> log_writer_id{0};
// Held while the mark changes and while the writer is woken, so that no
// wake reaches the thread once its write of the log is over.
SRWLOCK log_write_lock = SRWLOCK_INIT;
bool log_write_in_progress = false;

void mark_log_write(bool in_progress) {
  ::AcquireSRWLockExclusive(&log_write_lock);
  log_write_in_progress = in_progress;
  ::ReleaseSRWLockExclusive(&log_write_lock);
}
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

// A request that comes just before the writer begins a write finds nothing
// to break off, and the write may then block for good on a reader that has
// stalled; so the writer is woken again this often until the run has ended.
constexpr DWORD WAKE_AGAIN_EVERY_MS = 50;

// Runs on a thread of its own. Returning would end the process at once for a
// closed console, so the handler stays here until the main thread has
// removed the file it was writing and ended the process itself; the system
// gives a closing console a few seconds for that. A Ctrl+C that the process
// inherited as ignored never reaches the handler.
BOOL WINAPI on_console_event(DWORD event) {
  if (!stops_the_run(event)) return FALSE;
  requested.store(true);
  copy_cancelled = TRUE;
  for (;;) {
    wake_log_writer();
    ::Sleep(WAKE_AGAIN_EVERY_MS);
  }
}

}  // namespace

BOOL* copy_cancel_flag() { return &copy_cancelled; }

LogWriteInProgress::LogWriteInProgress() : marked_(writes_the_log()) {
  if (marked_) mark_log_write(true);
}

LogWriteInProgress::~LogWriteInProgress() {
  if (marked_) mark_log_write(false);
}

void catch_interruptions() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

bool interruption_requested() { return requested.load(std::memory_order_relaxed); }

bool writes_the_log() { return log_writer_id.load() == ::GetCurrentThreadId(); }

void set_log_writer(bool this_thread) {
  HANDLE thread = nullptr;
  if (this_thread && !::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread, 0,
                                        FALSE, DUPLICATE_SAME_ACCESS)) {
    thread = nullptr;
  }
  log_writer_id.store(thread != nullptr ? ::GetCurrentThreadId() : 0);
  log_writer.store(thread);
}

// A WriteFile blocked on a full pipe then fails with
// ERROR_OPERATION_ABORTED. A write marked but not begun is broken off by
// the next wake, which a thread waiting on the writer sends.
void wake_log_writer() {
  if (!requested.load()) return;
  ::AcquireSRWLockExclusive(&log_write_lock);
  const HANDLE thread = log_writer.load();
  if (log_write_in_progress && thread != nullptr) ::CancelSynchronousIo(thread);
  ::ReleaseSRWLockExclusive(&log_write_lock);
}

void set_interruption_requested(bool requested_now) {
  requested.store(requested_now);
  copy_cancelled = requested_now ? TRUE : FALSE;
}

void end_interrupted_run() { ::ExitProcess(static_cast<UINT>(-1)); }

bool interruption_ends_by_signal() { return false; }

bool paths_have_drives() { return true; }

}  // namespace pagemigrate::platform
