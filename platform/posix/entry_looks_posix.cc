#include <sys/stat.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/native_path_posix.h"

namespace pagemigrate::platform {

// Looking at an entry takes no right to the entry itself, only the right to
// search each folder on the way.
bool entry_out_of_sight(const std::string& path) {
  struct stat info {};
  return ::lstat(native_path(path).c_str(), &info) != 0 && errno == EACCES;
}

}  // namespace pagemigrate::platform
