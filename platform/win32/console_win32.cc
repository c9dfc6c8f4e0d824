#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/handle_win32.h"

namespace pagemigrate::platform {

// Straight to the handle, past the C runtime: its text mode would turn the
// tool's own CR LF into CR CR LF. A console shows the bytes in its code page.
bool write_standard_output(std::string_view bytes) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return false;
  return write_all(out, bytes.data(), bytes.size());
}

// A console shows the bytes in its own code page; the locale of the C
// runtime says nothing about it.
bool console_wants_utf8() { return false; }

}  // namespace pagemigrate::platform
