#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/win32/handle_win32.h"
#include "platform/win32/interrupt_win32.h"
#include "platform/win32/shift_jis_win32.h"

// Older MinGW-w64 headers lack it.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace pagemigrate::platform {
namespace {

// Standard output as it was at the start, or nothing when it did not work
// then: a stale value may since have been handed to a file the run opened.
HANDLE standard_output = INVALID_HANDLE_VALUE;
bool output_to_other_console = false;

bool works(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  ::SetLastError(NO_ERROR);
  return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// A console shows bytes in its own code page, which on a Western Windows,
// or one set to UTF-8, is not Shift_JIS: such a console is given the text.
bool is_console_of_other_code_page(HANDLE handle) { return is_console(handle) && ::GetConsoleOutputCP() != SHIFT_JIS; }

bool write_console_text(HANDLE console, std::string_view bytes) {
  constexpr std::size_t LARGEST_PIECE = 8192;
  const std::wstring text = readable_wide(bytes);
  std::wstring_view left = text;
  while (!left.empty()) {
    const auto asked = static_cast<DWORD>(std::min(left.size(), LARGEST_PIECE));
    DWORD written = 0;
    if (!::WriteConsoleW(console, left.data(), asked, &written, nullptr) || written == 0) return false;
    left.remove_prefix(written);
  }
  return true;
}

// Bytes go to a file or a pipe, and to a console that reads Shift_JIS, as
// they are.
bool write_log_bytes(HANDLE handle, bool as_text, std::string_view bytes) {
  if (as_text) return write_console_text(handle, bytes);
  return write_all(handle, bytes.data(), bytes.size());
}

// The mode standard error's console had before the line turned on
// virtual-terminal processing, while it is on; a console left so would
// act on escapes in what the next program prints.
struct ChangedMode {
  HANDLE console;
  DWORD mode;
};
std::atomic<bool> mode_changed{false};
ChangedMode changed_mode{};

void restore_console_mode() {
  if (mode_changed.exchange(false)) ::SetConsoleMode(changed_mode.console, changed_mode.mode);
}

}  // namespace

// Only standard output is ever written; input and error are not used.
bool guard_standard_streams() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (works(out)) {
    standard_output = out;
    output_to_other_console = is_console_of_other_code_page(out);
  }
  return true;
}

// Straight to the handle, past the C runtime: its text mode would turn the
// tool's own CR LF into CR CR LF.
bool write_standard_output(std::string_view bytes) {
  if (standard_output == INVALID_HANDLE_VALUE) return false;
  const LogWriteInProgress writing;
  return write_log_bytes(standard_output, output_to_other_console, bytes);
}

// Nothing tells ahead whether a pipe has room, so this is a plain write.
bool write_standard_output_at_once(std::string_view bytes) { return write_standard_output(bytes); }

bool standard_output_is_terminal() { return is_console(::GetStdHandle(STD_OUTPUT_HANDLE)); }

bool standard_error_is_terminal() { return is_console(::GetStdHandle(STD_ERROR_HANDLE)); }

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
  if (is_console_of_other_code_page(error)) return write_console_text(error, bytes);
  DWORD written = 0;
  return ::WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
         written == bytes.size();
}

// A console before Windows 10, or one kept to the old ways, refuses the
// mode: its line is padded instead.
bool begin_line_drawing() {
  if (mode_changed.load()) return true;
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(error, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  if (!::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  changed_mode = {error, mode};
  mode_changed.store(true);
  // For a way out that does not pass end_line_drawing.
  static const bool hooked = std::atexit(restore_console_mode) == 0;
  static_cast<void>(hooked);
  return true;
}

void end_line_drawing() { restore_console_mode(); }

// The log stays Shift_JIS, whatever the C runtime's locale; a console of
// another code page is given it as text instead.
bool console_wants_utf8() { return false; }

}  // namespace pagemigrate::platform
