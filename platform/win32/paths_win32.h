#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace pagemigrate::platform {

// The longest path any call here is given, in UTF-16 units: MAX_PATH less
// its terminator. One limit for every call, so that a path that can be
// listed can be read and a folder that can be made can be filled.
inline constexpr std::size_t PATH_LIMIT = MAX_PATH - 1;

// A path of the tool's (Shift_JIS bytes) as the wide calls take it. It
// converts to nothing, with the last error set as the system would set it,
// where it can name nothing: bytes that are no Shift_JIS, a name shown as
// "<U+00E9>", or more than PATH_LIMIT units.
class WidePath {
 public:
  explicit WidePath(std::string_view path);

  explicit operator bool() const { return converted_; }
  const wchar_t* c_str() const { return text_.c_str(); }
  const std::wstring& text() const { return text_; }

 private:
  std::wstring text_;
  bool converted_ = false;
};

// How many bytes a path beside the folder part of path, path[0, name_start),
// may have and stay within PATH_LIMIT units: ASCII names count one byte a
// unit, and the folder's Japanese characters two bytes a unit.
std::size_t byte_limit_beside(std::string_view path, std::size_t name_start);

// Where the last name of a Shift_JIS path begins: after its last separator,
// or after the drive of "C:name"; 0 when it has neither. A 0x5C that is the
// second byte of a character (表, ソ) is part of it, not a separator.
std::size_t last_name_start(std::string_view path);

// The folder that holds a full path as the system gives it ("C:\a",
// "\\server\share\a", "\\?\C:\a", "\\?\UNC\server\share\a"), or nothing at
// a root.
std::optional<std::wstring> parent_folder(std::wstring_view path);

// A path made absolute, "." and ".." taken by their letters before the disk
// is looked at, whether its folders exist or not.
std::optional<std::wstring> full_path(const wchar_t* path);

// The "\\?\" form of a path, which no length rule of the system's applies
// to; devices ("\\.\") and paths in that form already stay as they are.
std::optional<std::wstring> unlimited_form(const wchar_t* path);

}  // namespace pagemigrate::platform
