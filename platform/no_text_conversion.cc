#include "platform/platform.h"

namespace pagemigrate::platform {

// For systems without a converter, and for Windows, where the console shows
// the stored Shift_JIS as it is and the tool never asks.
std::optional<std::string> shift_jis_to_utf8(std::string_view) { return std::nullopt; }

}  // namespace pagemigrate::platform
