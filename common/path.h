#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pagemigrate {

// Capacity of a path, terminator included, on the home platform's ANSI file
// calls. Paths are held in growing strings, so nothing is ever cut short; a
// path the platform cannot take is refused by the operation that meets it.
inline constexpr std::size_t PATH_CAPACITY = 260;

// Paths are Shift_JIS byte strings joined with one backslash, never
// normalised: what the user gave is what is printed.
std::string child_path(std::string_view parent, std::string_view name);

// "folder\*": what starts a folder listing and what the access messages show.
std::string listing_pattern(std::string_view folder);

bool is_dot_entry(std::string_view name);

}  // namespace pagemigrate
