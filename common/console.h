#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/messages.h"

namespace pagemigrate {

// Makes the texts go out in UTF-8 (true) or as the Shift_JIS bytes they are
// stored as (false). When the system cannot convert them, they stay
// Shift_JIS; answers whether they are UTF-8 now. Call it before any thread
// starts. Paths and other arguments are never converted.
bool print_texts_in_utf8(bool utf8);

// The message text, in the encoding chosen, with each "%s" in turn replaced
// by the next argument, byte for byte; nothing else in the text or the
// arguments is interpreted.
std::string format_message(MessageId id, std::initializer_list<std::string_view> arguments);
inline std::string format_message(MessageId id, std::string_view path) { return format_message(id, {path}); }

// Sends one line to standard output at once, each LF as CR LF, so a log
// redirected to a file holds every step that was done before a crash. False
// when not all of it was written.
bool print_text(std::string_view text);

void print_message(MessageId id, std::string_view path = {});

/// The same, but only if standard output can take the line without waiting:
/// else it is dropped. For the last line of a run that is to end now.
bool print_message_at_once(MessageId id);

// Where a run's log goes: standard output for the tool, anything for a
// test, so that nothing a run prints goes through a global of its own.
class Log {
 public:
  // As print_text: one line at once; false when not all of it was written.
  virtual bool print_text(std::string_view text) = 0;
  bool print_message(MessageId id, std::string_view path = {}) { return print_text(format_message(id, path)); }
  // As print_message_at_once: for the last line of a run that is to end now.
  virtual bool print_message_at_once(MessageId id) { return print_message(id); }

 protected:
  ~Log() = default;
};

// The log on standard output, through print_text.
Log& standard_output_log();

// Whether the texts go out in UTF-8.
bool texts_are_utf8();

// What shares standard output's terminal with the log: a status line, which
// is cleared before each write and not drawn again until the write is over,
// so that no line of the log runs on from it.
class LogTerminalSharer {
 public:
  virtual void before_log_write() = 0;
  virtual void after_log_write() = 0;

 protected:
  ~LogTerminalSharer() = default;
};

// Told of each write to standard output from now on, or no more with
// nullptr. Set it while no other thread prints.
void share_log_terminal(LogTerminalSharer* sharer);

// How many columns text takes on a terminal, in the encoding the texts go
// out in: a Japanese character takes two, one of half-width kana one.
std::size_t columns_of(std::string_view text, bool utf8);
// The longest start of text that takes at most columns, cut between whole
// characters.
std::string_view cut_to_columns(std::string_view text, std::size_t columns, bool utf8);

// True once any write to standard output has failed; the run then cannot
// claim success, since its log is incomplete.
bool console_failed();

}  // namespace pagemigrate
