#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pagemigrate::platform {

// The folder that holds path, or nothing at a root ("C:\", "\\server\share\").
// Paths are in the ANSI code page: a 0x5C that is the second byte of a
// double-byte character (表, ソ) is part of that character, not a separator.
std::optional<std::string> parent_folder(std::string_view path);

// Where the last name of path begins: after its last separator, or after
// the drive of "C:name"; 0 when it has neither.
std::size_t last_name_start(std::string_view path);

// GetFinalPathNameByHandleA's "\\?\C:\..." or "\\?\UNC\server\..." as the
// ordinary path the ANSI calls take.
std::string without_long_path_prefix(std::string_view path);

}  // namespace pagemigrate::platform
