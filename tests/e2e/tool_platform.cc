/*
 * Turns host paths and names into the form each build of the tool uses, with the choice made by an
 * environment variable that is read anew at every call. For POSIX the text passes through
 * unchanged. For Windows a path gets a drive and backslashes, while a name is converted from its
 * code page first and then scanned for escapes.
 */
#include "tests/e2e/tool_platform.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "tests/support/text_encoding.h"

namespace pagemigrate::e2e {
namespace {

std::optional<std::string> sjis_to_utf8(std::string_view bytes) { return testing::converted(bytes, "UTF-8", "CP932"); }

// Lays the code point out as four big-endian bytes, so U+00E9 becomes 00 00 00 E9, for the
// converter to read.
std::optional<std::string> utf8_of(char32_t code_point) {
  std::string utf32;
  for (const int shift : {24, 16, 8, 0}) utf32 += static_cast<char>((code_point >> shift) & 0xFF);
  return testing::converted(utf32, "UTF-8", "UTF-32BE");
}

// The code point of a "<U+XXXX>" at the start of text (four to six upper-case
// hex digits), and how many bytes it takes.
std::optional<std::pair<char32_t, std::size_t>> escaped_code_point(std::string_view text) {
  if (!text.starts_with("<U+")) return std::nullopt;
  char32_t code_point = 0;
  std::size_t at = 3;
  for (; at < text.size() && at < 3 + 6; ++at) {
    const char c = text[at];
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(c >= 'A' && c <= 'F')) break;
    code_point = code_point * 16 + static_cast<char32_t>(digit ? c - '0' : c - 'A' + 10);
  }
  // In "<U+00E9>" the scan stops at index 7, giving 0xE9 and a length of 8. A seventh digit would
  // stand where '>' must be, so it is refused.
  if (at < 3 + 4 || at >= text.size() || text[at] != '>') return std::nullopt;
  return std::pair{code_point, at + 1};
}

std::string with_code_points_spelt(std::string_view text) {
  std::string spelt;
  while (!text.empty()) {
    const auto escape = escaped_code_point(text);
    const std::optional<std::string> character = escape ? utf8_of(escape->first) : std::nullopt;
    if (character) {
      spelt += *character;
      text.remove_prefix(escape->second);
    } else {
      // Only one byte is copied when no escape fits, so a malformed one stays as text and the scan
      // resumes right after its '<'.
      spelt += text.front();
      text.remove_prefix(1);
    }
  }
  return spelt;
}

}  // namespace

bool tool_is_windows() {
  const char* platform = std::getenv("PAGEMIGRATE_TOOL_PLATFORM");
  return platform != nullptr && std::string_view(platform) == "win32";
}

std::string tool_path(std::string_view host_path) {
  if (!tool_is_windows()) return std::string(host_path);
  // A relative path gets no drive: "a/b" becomes just "a\b".
  std::string path = host_path.starts_with('/') ? "Z:" : "";
  path.append(host_path);
  return with_tool_separators(std::move(path));
}

std::string with_tool_separators(std::string text) {
  if (tool_is_windows()) std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::optional<std::string> host_spelling(std::string_view table_name) {
  if (!tool_is_windows()) return std::string(table_name);
  // Converted first: the escapes are ASCII, and no Shift_JIS character
  // becomes one.
  const std::optional<std::string> utf8 = sjis_to_utf8(table_name);
  if (!utf8) return std::nullopt;
  return with_code_points_spelt(*utf8);
}

}  // namespace pagemigrate::e2e
