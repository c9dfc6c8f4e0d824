#include "common/path.h"

#include <cstddef>
#include <vector>

namespace pagemigrate {
namespace {

// Shift_JIS, as the tool's paths are: a first byte and a second byte that
// make one character, which may end in 0x5C.
bool is_first_of_two(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
bool is_second_of_two(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

std::vector<bool> separators_of(std::string_view path) {
  std::vector<bool> separator(path.size(), false);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (is_first_of_two(byte) && i + 1 < path.size() && is_second_of_two(static_cast<unsigned char>(path[i + 1]))) {
      ++i;
    } else {
      separator[i] = byte == '/' || byte == '\\';
    }
  }
  return separator;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// How much of the path is its root, which keeps its separators: C:\ or C:,
// the server and share of \\server\share\, a leading /, or the whole of a
// path of separators alone.
std::size_t root_length(std::string_view path, const std::vector<bool>& separator) {
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return path.size() > 2 && separator[2] ? 3 : 2;
  std::size_t leading = 0;
  while (leading < path.size() && separator[leading]) ++leading;
  if (leading == path.size() || leading < 2) return leading;
  // A network path: the server and the share, each with its separator.
  std::size_t names = 0;
  for (std::size_t i = leading; i < path.size(); ++i) {
    if (separator[i] && ++names == 2) return i + 1;
  }
  return path.size();
}

// Only a backslash: a POSIX root, /, is joined as any other folder.
bool is_root_with_its_backslash(std::string_view folder) {
  if (folder.empty() || folder.back() != '\\') return false;
  const std::vector<bool> separator = separators_of(folder);
  return separator.back() && root_length(folder, separator) == folder.size();
}

}  // namespace

std::string child_path(std::string_view parent, std::string_view name) {
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent);
  if (!is_root_with_its_backslash(parent)) path.append(1, '\\');
  return path.append(name);
}

std::string listing_pattern(std::string_view folder) { return child_path(folder, "*"); }

bool is_dot_entry(std::string_view name) { return name == "." || name == ".."; }

std::string without_trailing_separators(std::string_view folder) {
  const std::vector<bool> separator = separators_of(folder);
  const std::size_t root = root_length(folder, separator);
  std::size_t end = folder.size();
  while (end > root && separator[end - 1]) --end;
  return std::string(folder.substr(0, end));
}

}  // namespace pagemigrate
