#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pagemigrate::platform {

// The path of what handle is open on, with every link and junction on the
// way resolved, as the system gives it: "\\?\C:\..." or "\\?\UNC\...".
std::optional<std::wstring> final_path_of(HANDLE handle);

// folder_ancestry of what a path the system gave leads to; empty when it is
// no folder or cannot be resolved.
std::vector<FolderId> physical_ancestry(const wchar_t* system_path);

}  // namespace pagemigrate::platform
