#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pagemigrate {

// Not a shell's command line: the longest copy progress line, its LF counted, for which a file is copied.
inline constexpr std::size_t COMMAND_LINE_LIMIT = 256;

std::string folder_progress_line(std::string_view destination_path);

std::string copy_progress_line(std::string_view source_path, std::string_view destination_dir);

}  // namespace pagemigrate
