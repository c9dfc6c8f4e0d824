#pragma once

#include <string>
#include <string_view>

namespace pagemigrate::platform {

// The tool's separator is the backslash; on disk here it is the slash.
std::string native_path(std::string_view path);

// The folder a listing pattern "folder\*" lists, as a native path.
std::string native_folder_of_pattern(std::string_view pattern);

}  // namespace pagemigrate::platform
