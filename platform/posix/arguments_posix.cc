#include "platform/platform.h"

namespace pagemigrate::platform {

// Names and arguments are bytes here, taken as they come.
std::vector<std::string> command_line_arguments(int argc, const char* const* argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace pagemigrate::platform
