#include "driver/status/terminal_line.h"

#include <string>

#include "common/console.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

// The line never reaches the last column, where a terminal would wrap.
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

// Drawn over what was there, padded so that a shorter line leaves nothing
// of a longer one.
bool TerminalLine::draw(std::string_view text) {
  const bool utf8 = texts_are_utf8();
  const std::string_view cut = cut_to_columns(text, usable_columns(), utf8);
  const std::size_t columns = columns_of(cut, utf8);
  std::string line = "\r";
  line.append(cut);
  if (drawn_columns_ > columns) line.append(drawn_columns_ - columns, ' ');
  if (!platform::write_standard_error_at_once(line)) return false;
  drawn_columns_ = columns;
  return true;
}

void TerminalLine::clear() {
  if (drawn_columns_ == 0) return;
  platform::write_standard_error_at_once(blanked(drawn_columns_));
  drawn_columns_ = 0;
}

}  // namespace pagemigrate
