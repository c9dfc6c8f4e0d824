#include <windows.h>

#include "platform/platform.h"

namespace pagemigrate::platform {

bool entry_out_of_sight(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace pagemigrate::platform
