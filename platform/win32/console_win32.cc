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

namespace {

bool is_console(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool standard_output_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

bool standard_error_is_terminal() { return is_console(STD_ERROR_HANDLE); }

unsigned terminal_columns() {
  constexpr unsigned USUAL_COLUMNS = 80;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return USUAL_COLUMNS;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<unsigned>(columns) : USUAL_COLUMNS;
}

// A console takes a short line at once.
bool write_standard_error_at_once(std::string_view bytes) {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  return ::WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
         written == bytes.size();
}

// A console shows the bytes in its own code page; the locale of the C
// runtime says nothing about it.
bool console_wants_utf8() { return false; }

}  // namespace pagemigrate::platform
