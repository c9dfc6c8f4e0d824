/*
 * Converts the tool's Shift_JIS paths to the UTF-16 that the wide calls take, and finds where
 * paths divide into root, folder and name. A WidePath holds text only if the whole conversion
 * succeeded, so it is tested before use. last_name_start works on the bytes themselves, and its
 * result is the name_start that byte_limit_beside expects.
 */
#include "platform/win32/paths_win32.h"

#include <algorithm>

#include "platform/win32/shift_jis_win32.h"

namespace pagemigrate::platform {

WidePath::WidePath(std::string_view path) {
  // 0x3C is never the second byte of a character: this is a '<'.
  if (path.find('<') != std::string_view::npos) {
    ::SetLastError(ERROR_INVALID_NAME);
    return;
  }
  std::optional<std::wstring> wide = wide_from_shift_jis(path);
  if (!wide) {
    ::SetLastError(ERROR_INVALID_NAME);
    return;
  }
  // Counted after conversion: 200 kanji are 400 bytes but only 200 units, and pass.
  if (wide->size() > PATH_LIMIT) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  text_ = std::move(*wide);
  converted_ = true;
}

std::size_t byte_limit_beside(std::string_view path, std::size_t name_start) {
  const std::string_view folder = path.substr(0, name_start);
  const std::size_t units = wide_from_shift_jis(folder).value_or(std::wstring(folder.size(), L'x')).size();
  // For the folder "C:\表\", 6 bytes make 5 units, so the limit is 259 + 1 = 260 bytes. A folder
  // that does not convert counts one unit a byte, which leaves PATH_LIMIT itself.
  return PATH_LIMIT + (folder.size() - units);
}

std::size_t last_name_start(std::string_view path) {
  std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char byte = path[i];
    // The scan must run forward from the start: seen from the end, a 0x5C could be a separator or
    // half a character.
    if (::IsDBCSLeadByteEx(SHIFT_JIS, static_cast<BYTE>(byte)) && i + 1 < path.size()) {
      ++i;
    } else if (byte == '\\' || byte == '/') {
      start = i + 1;
    }
  }
  return start;
}

namespace {

constexpr std::wstring_view SEPARATORS = L"\\/";

// Where the part of the path that has parents begins: after "C:\" or after
// the share of "\\server\share\", either behind "\\?\".
std::size_t root_length(std::wstring_view path) {
  std::size_t start = 0;
  bool shared = false;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    start = 8;
    shared = true;
  } else if (path.starts_with(L"\\\\?\\")) {
    start = 4;
  } else if (path.starts_with(L"\\\\")) {
    start = 2;
    shared = true;
  }
  const std::wstring_view rest = path.substr(start);
  if (!shared) return rest.size() >= 3 && rest[1] == L':' ? start + 3 : start;
  const std::size_t server_end = rest.find_first_of(SEPARATORS);
  if (server_end == std::wstring_view::npos) return path.size();
  const std::size_t share_end = rest.find_first_of(SEPARATORS, server_end + 1);
  // For "\\server\share\a", start is 2 and share_end 12, so the root is the 15 units of
  // "\\server\share\".
  return share_end == std::wstring_view::npos ? path.size() : start + share_end + 1;
}

}  // namespace

std::optional<std::wstring> parent_folder(std::wstring_view path) {
  const std::size_t root = root_length(path);
  // Nothing at a root is what ends a caller's climb from parent to parent.
  if (path.size() <= root) return std::nullopt;
  const std::size_t last = path.find_last_of(SEPARATORS);
  // The root keeps its separator: the parent of "C:\a" is "C:\".
  return std::wstring(path.substr(0, last != std::wstring_view::npos && last >= root ? last : root));
}

std::optional<std::wstring> full_path(const wchar_t* path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = ::GetFullPathNameW(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) return std::nullopt;
    // On success the size leaves out the terminator; when the buffer is too small it includes it,
    // so it is then the size to retry with.
    if (size < full.size()) {
      full.resize(size);
      return full;
    }
    full.resize(size);
  }
}

std::optional<std::wstring> unlimited_form(const wchar_t* path) {
  std::optional<std::wstring> full = full_path(path);
  if (!full || full->starts_with(L"\\\\?\\") || full->starts_with(L"\\\\.\\")) return full;
  if (full->starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full->substr(2);
  return L"\\\\?\\" + *full;
}

}  // namespace pagemigrate::platform
