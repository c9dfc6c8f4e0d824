#pragma once

#include <string_view>

namespace pagemigrate {

// Byte for byte and case-sensitive: INDEX.HTM is copied, not converted.
inline bool is_page_name(std::string_view name) { return name.ends_with(".htm") || name.ends_with(".html"); }

}  // namespace pagemigrate
