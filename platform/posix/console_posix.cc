#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/fd_io_posix.h"

namespace pagemigrate::platform {
namespace {

bool names_utf8(std::string_view code_set) {
  std::string lower(code_set);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "utf-8" || lower == "utf8";
}

// "ja_JP.UTF-8@mod" gives "UTF-8"; a name without a dot names no code set.
std::string_view code_set_in_name(std::string_view locale_name) {
  const auto dot = locale_name.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view code_set = locale_name.substr(dot + 1);
  return code_set.substr(0, code_set.find('@'));
}

// The locale the user asked for, in the order the C library looks at the
// variables for the character type.
std::string_view requested_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Set when standard output was closed at the start and holds the null
// device: what goes there is lost, not written.
bool standard_output_lost = false;

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// The lowest free number is the one taken, so streams are mended in order.
bool open_on_null_device(int fd) {
  const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
  if (opened == fd) return true;
  if (opened >= 0) ::close(opened);
  return false;
}

}  // namespace

bool guard_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (is_open(fd)) continue;
    if (!open_on_null_device(fd)) return false;
    if (fd == STDOUT_FILENO) standard_output_lost = true;
  }
  return true;
}

bool write_standard_output(std::string_view bytes) {
  return !standard_output_lost && write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

// Room for a few bytes means room for a line that short: a pipe or terminal
// that polls writable takes a write of up to PIPE_BUF bytes whole.
bool write_standard_output_at_once(std::string_view bytes) {
  if (standard_output_lost || bytes.size() > PIPE_BUF) return false;
  pollfd watched{STDOUT_FILENO, POLLOUT, 0};
  if (::poll(&watched, 1, 0) != 1 || (watched.revents & POLLOUT) == 0) return false;
  const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
  return written == static_cast<ssize_t>(bytes.size());
}

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

unsigned terminal_columns() {
  constexpr unsigned USUAL_COLUMNS = 80;
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return USUAL_COLUMNS;
  return size.ws_col;
}

// A terminal stopped with Ctrl+S, or a description another left
// non-blocking, takes nothing now: the line is dropped.
bool write_standard_error_at_once(std::string_view bytes) {
  pollfd watched{STDERR_FILENO, POLLOUT, 0};
  if (::poll(&watched, 1, 0) != 1 || (watched.revents & POLLOUT) == 0) return false;
  const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
  return written == static_cast<ssize_t>(bytes.size());
}

// ESC [ K is VT100's, which every terminal in use follows; a dumb one, or
// none named, may show it as text. Read once: the environment stays.
bool begin_line_drawing() {
  static const bool erases = [] {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
  }();
  return erases;
}

void end_line_drawing() {}

bool console_wants_utf8() {
  bool utf8 = false;
  if (std::setlocale(LC_ALL, "") != nullptr) {
    utf8 = names_utf8(::nl_langinfo(CODESET));
  } else {
    // A locale that is not installed still says what the terminal reads.
    utf8 = names_utf8(code_set_in_name(requested_locale_name()));
  }
  // Nothing else the tool does may vary with the locale.
  std::setlocale(LC_ALL, "C");
  return utf8;
}

}  // namespace pagemigrate::platform
