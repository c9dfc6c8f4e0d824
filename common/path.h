#pragma once

#include <string>
#include <string_view>

namespace pagemigrate {

// Paths are Shift_JIS byte strings joined with one backslash, never
// normalised: what the user gave is what is printed. They are held in
// growing strings, so none is ever cut short; one the platform cannot take
// (past the ANSI calls' 259 bytes on Windows) is refused by the operation
// that meets it.
std::string child_path(std::string_view parent, std::string_view name);

// "folder\*": what starts a folder listing and what the access messages show.
std::string listing_pattern(std::string_view folder);

bool is_dot_entry(std::string_view name);

}  // namespace pagemigrate
