#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace pagemigrate::platform {

// The tool's separator is the backslash; on disk here it is the slash.
std::string native_path(std::string_view path);

// The folder that a folder argument names, as its listing and its children
// reach it: "" is the root, since "\*" lists it and "\name" lies in it.
std::string native_folder(std::string_view folder);

// The folder a listing pattern "folder\*" lists, as a native path.
std::string native_folder_of_pattern(std::string_view pattern);

// folder_ancestry of a native path.
std::vector<FolderId> native_ancestry(const std::string& native);

}  // namespace pagemigrate::platform
