#pragma once

#include <windows.h>

namespace pagemigrate::platform {

// The flag CopyFileExA watches: set once an interruption is asked for, so a
// copy of any size stops within its next piece.
BOOL* copy_cancel_flag();

// Marks, on the thread named the log writer, a write of the log: the only
// I/O a stop breaks off. Cancelled at any other moment, the thread's
// synchronous I/O would be a call of the run's own, a take-back or a swap,
// failing for no fault of its file.
class LogWriteInProgress {
 public:
  LogWriteInProgress();
  ~LogWriteInProgress();
  LogWriteInProgress(const LogWriteInProgress&) = delete;
  LogWriteInProgress& operator=(const LogWriteInProgress&) = delete;

 private:
  bool marked_;
};

}  // namespace pagemigrate::platform
