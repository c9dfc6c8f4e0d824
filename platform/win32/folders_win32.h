#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pagemigrate::platform {

// The path of what handle is open on, with every link and junction on the
// way resolved.
std::optional<std::string> final_path_of(HANDLE handle);

// folder_ancestry of a path as the system takes it ("C:" the drive's
// current folder); empty when it is no folder or cannot be resolved.
std::vector<FolderId> physical_ancestry(const std::string& path);

}  // namespace pagemigrate::platform
