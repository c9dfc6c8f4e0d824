#pragma once

#include <string>
#include <string_view>

namespace pagemigrate {

// Paths are Shift_JIS byte strings joined with one backslash, never
// normalised: what the user gave is what is printed. A root that ends in
// its backslash (C:\, \\server\share\) already has the one. They are held in
// growing strings, so none is ever cut short; one the platform cannot take
// (past 259 UTF-16 units on Windows) is refused by the operation
// that meets it.
std::string child_path(std::string_view parent, std::string_view name);

// "folder\*": what starts a folder listing and what the access messages show.
std::string listing_pattern(std::string_view folder);

bool is_dot_entry(std::string_view name);

// A folder as given, without the separators it ends in: site/, site\ and
// site// are site, so that the paths made from it read site\sub. '/' always
// separates, '\' unless it is the second byte of a Shift_JIS character (表).
// A root keeps its own: /, //, C:\ and \\server\share\ stay as they are.
std::string without_trailing_separators(std::string_view folder);

}  // namespace pagemigrate
