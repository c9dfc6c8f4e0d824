#pragma once

#include <string_view>

namespace pagemigrate {

// A line is one of these when it begins with the literal, case and all:
// nothing may stand before it.
inline constexpr std::string_view BLOCK_START_MARKER = "<!--PELMAR start-->";
inline constexpr std::string_view BLOCK_END_MARKER = "<!--PELMAR end-->";
inline constexpr std::string_view BODY_TAG_PREFIX = "<BODY";
inline constexpr std::string_view LINE_BREAK_TAG = "<BR>\r\n";  // as written: readers hand out CR LF text

}  // namespace pagemigrate
