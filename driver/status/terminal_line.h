#pragma once

#include <cstddef>
#include <string_view>

namespace pagemigrate {

/// One line kept in place on the terminal on standard error: each draw
/// goes over the one before, and clear leaves the cursor where the line
/// began with nothing of it left. Neither ever waits: what the terminal
/// cannot take at once is dropped. Neither writes past the terminal's
/// width as it is then. The caller takes them in turn; the terminal is
/// readied at the first draw and put back at the clear.
class TerminalLine {
 public:
  TerminalLine() = default;
  ~TerminalLine();
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;

  /// Draws text, cut to the terminal's width; false when it was dropped.
  bool draw(std::string_view text);
  void clear();

 private:
  bool begun_ = false;
  bool erases_ = false;  // by ESC [ K, else by spaces
  std::size_t drawn_columns_ = 0;
};

}  // namespace pagemigrate
