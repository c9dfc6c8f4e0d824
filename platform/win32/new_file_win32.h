#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace pagemigrate::platform {

// A path for a new file beside final_path that no name the migration gives
// shows: a temporary name drawn anew each call, or final_path itself where
// not even the shortest fits within the path limit.
std::string temporary_path_for(const std::string& final_path);

// Gives the file at temporary the name final_path, never taking the place of
// what has it, written through to the disk where it must survive a power
// loss; on failure nothing is left at either name.
Result move_into_place(const std::string& temporary, const std::string& final_path, Durability durability);

}  // namespace pagemigrate::platform
