#include "platform/win32/ansi_path_win32.h"

#include <windows.h>

#include <algorithm>

namespace pagemigrate::platform {
namespace {

constexpr std::string_view LONG_PREFIX = "\\\\?\\";
constexpr std::string_view LONG_UNC_PREFIX = "\\\\?\\UNC\\";

// Offsets of the separators, trail bytes stepped over.
template <typename Visit>
void for_each_separator(std::string_view path, Visit visit) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char byte = path[i];
    if (::IsDBCSLeadByte(static_cast<BYTE>(byte)) && i + 1 < path.size()) {
      ++i;
    } else if (byte == '\\' || byte == '/') {
      visit(i);
    }
  }
}

// Where the part of the path that has parents begins: after "C:\" or after
// the share of "\\server\share\".
std::size_t root_length(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':') return 3;
  if (!path.starts_with("\\\\")) return 0;
  std::size_t separators_seen = 0;
  std::size_t root = path.size();
  for_each_separator(path, [&](std::size_t at) {
    if (++separators_seen == 4 && root == path.size()) root = at + 1;
  });
  return root;
}

}  // namespace

std::optional<std::string> parent_folder(std::string_view path) {
  const std::size_t root = root_length(path);
  if (path.size() <= root) return std::nullopt;
  std::size_t last = 0;
  for_each_separator(path, [&](std::size_t at) {
    if (at >= root) last = at;
  });
  // The root keeps its separator: the parent of "C:\a" is "C:\".
  return std::string(path.substr(0, last >= root ? last : root));
}

std::size_t last_name_start(std::string_view path) {
  std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  for_each_separator(path, [&](std::size_t at) { start = std::max(start, at + 1); });
  return start;
}

std::string without_long_path_prefix(std::string_view path) {
  if (path.starts_with(LONG_UNC_PREFIX)) return "\\\\" + std::string(path.substr(LONG_UNC_PREFIX.size()));
  if (path.starts_with(LONG_PREFIX)) return std::string(path.substr(LONG_PREFIX.size()));
  return std::string(path);
}

}  // namespace pagemigrate::platform
