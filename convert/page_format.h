#pragma once

#include <string_view>

namespace pagemigrate {

inline constexpr std::string_view BLOCK_START_MARKER = "<!--PELMAR start-->";
inline constexpr std::string_view BLOCK_END_MARKER = "<!--PELMAR end-->";
inline constexpr std::string_view BODY_TAG_PREFIX = "<BODY";
inline constexpr std::string_view LINE_BREAK_TAG = "<BR>\r\n";  // as written: readers hand out CR LF text

// Case-sensitive, and nothing may stand before the literal.
inline bool line_begins_with(std::string_view line, std::string_view literal) {
  return line.starts_with(literal);
}

}  // namespace pagemigrate
