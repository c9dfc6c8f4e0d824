/*
 * Tells whether the system denies access even to a path's attributes; a missing path does not
 * count.
 */
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/paths_win32.h"

namespace pagemigrate::platform {

bool entry_out_of_sight(const std::string& path) {
  const WidePath wide(path);
  return wide && ::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
         ::GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace pagemigrate::platform
