#pragma once

#include <windows.h>

namespace pagemigrate::platform {

// The flag CopyFileExA watches: set once an interruption is asked for, so a
// copy of any size stops within its next piece.
BOOL* copy_cancel_flag();

}  // namespace pagemigrate::platform
