#pragma once

#include <cstddef>
#include <string_view>

namespace pagemigrate {

/// One line kept in place on the terminal on standard error: each draw
/// goes over the one before, and clear leaves the cursor where the line
/// began with nothing of it left. Neither ever waits: what the terminal
/// cannot take at once is dropped. The caller takes them in turn.
class TerminalLine {
 public:
  /// Draws text, cut to the terminal's width; false when it was dropped.
  bool draw(std::string_view text);
  void clear();

 private:
  std::size_t drawn_columns_ = 0;
};

}  // namespace pagemigrate
