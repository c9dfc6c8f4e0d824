#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/handle_win32.h"

namespace pagemigrate::platform {
namespace {

// Standard output as it was at the start, or nothing when it did not work
// then: a stale value may since have been handed to a file the run opened.
HANDLE standard_output = INVALID_HANDLE_VALUE;

bool works(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  ::SetLastError(NO_ERROR);
  return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

}  // namespace

// Only standard output is ever written; input and error are not used.
bool guard_standard_streams() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (works(out)) standard_output = out;
  return true;
}

// Straight to the handle, past the C runtime: its text mode would turn the
// tool's own CR LF into CR CR LF. A console shows the bytes in its code page.
bool write_standard_output(std::string_view bytes) {
  if (standard_output == INVALID_HANDLE_VALUE) return false;
  return write_all(standard_output, bytes.data(), bytes.size());
}

// Nothing tells ahead whether a pipe has room, so this is a plain write.
bool write_standard_output_at_once(std::string_view bytes) { return write_standard_output(bytes); }

// A console shows the bytes in its own code page; the locale of the C
// runtime says nothing about it.
bool console_wants_utf8() { return false; }

}  // namespace pagemigrate::platform
