#pragma once

#include <string>
#include <string_view>

namespace pagemigrate {

// Appends text with every line feed written as carriage return and line feed,
// the line ending of both output pages and the console.
inline void append_crlf_text(std::string& out, std::string_view text) {
  for (;;) {
    const auto lf = text.find('\n');
    if (lf == std::string_view::npos) {
      out.append(text);
      return;
    }
    out.append(text.substr(0, lf)).append("\r\n");
    text.remove_prefix(lf + 1);
  }
}

}  // namespace pagemigrate
