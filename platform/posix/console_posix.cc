#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/fd_io_posix.h"

namespace pagemigrate::platform {

bool write_standard_output(std::string_view bytes) {
  return write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

}  // namespace pagemigrate::platform
