#include "driver/status/terminal_line.h"

#include <algorithm>
#include <string>

#include "common/console.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

constexpr std::string_view ERASE_TO_END = "\x1b[K";

// The line never reaches the last column, where a terminal would wrap.
// Asked at every write: the terminal may have been made narrower since.
std::size_t usable_columns() {
  const unsigned columns = platform::terminal_columns();
  return columns > 1 ? columns - 1 : 1;
}

std::string blanked(std::size_t columns) {
  std::string line(columns + 2, ' ');
  line.front() = '\r';
  line.back() = '\r';
  return line;
}

}  // namespace

TerminalLine::~TerminalLine() {
  if (begun_) platform::end_line_drawing();
}

// Drawn over what was there. Padded, where the terminal cannot erase, so
// that a shorter line leaves nothing of a longer one; what a wider
// terminal showed past the width now has wrapped and is out of reach.
bool TerminalLine::draw(std::string_view text) {
  if (!begun_) {
    erases_ = platform::begin_line_drawing();
    begun_ = true;
  }
  const bool utf8 = texts_are_utf8();
  const std::size_t usable = usable_columns();
  const std::string_view cut = cut_to_columns(text, usable, utf8);
  const std::size_t columns = columns_of(cut, utf8);
  std::string line = "\r";
  line.append(cut);
  if (erases_) {
    line.append(ERASE_TO_END);
  } else if (const std::size_t padded = std::min(drawn_columns_, usable); padded > columns) {
    line.append(padded - columns, ' ');
  }
  if (!platform::write_standard_error_at_once(line)) return false;
  drawn_columns_ = columns;
  return true;
}

void TerminalLine::clear() {
  if (drawn_columns_ != 0) {
    if (erases_) {
      platform::write_standard_error_at_once(std::string("\r").append(ERASE_TO_END));
    } else {
      platform::write_standard_error_at_once(blanked(std::min(drawn_columns_, usable_columns())));
    }
    drawn_columns_ = 0;
  }
  // Between lines the terminal is as the user had it, the log's writes
  // included; the next draw readies it again.
  if (begun_) platform::end_line_drawing();
  begun_ = false;
}

}  // namespace pagemigrate
