#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pagemigrate::platform {

/// A path in the same folder as final_path, named at random in the tool's
/// temporary pattern, whose length stays within limit bytes: the random part
/// is shortened where a long folder leaves little room, so that no file that
/// fits under its own name fails for want of a temporary one. Nothing when
/// even the shortest does not fit. The file's own name begins at name_start,
/// after the folder part and its separator.
std::optional<std::string> temporary_path_beside(std::string_view final_path, std::size_t name_start,
                                                 std::size_t limit);

/// How many names are drawn before a folder counts as too crowded to take
/// one more: each draw is new, so only a folder full of them refuses all.
inline constexpr int TEMPORARY_NAME_TRIES = 64;

}  // namespace pagemigrate::platform
