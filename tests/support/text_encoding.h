#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pagemigrate::testing {

/// text in another encoding, by the system's iconv and its names for them
/// ("CP932", "UTF-8"): how the tests turn the Japanese they write readably
/// into the bytes the tool prints, and back. Nothing when a character has no
/// form there, or iconv lacks either encoding.
std::optional<std::string> converted(std::string_view text, const char* to, const char* from);

}  // namespace pagemigrate::testing
