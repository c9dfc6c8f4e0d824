#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pagemigrate {

/// The skip record count is how many line-break tags (<BR>) follow each body
/// line below the block. This reads it as a decimal number: leading white
/// space, one optional sign, then digits up to the first byte that is not
/// one; no digits read as 0. A negative value, or one past the signed 32-bit
/// range, is refused.
std::optional<std::int32_t> parse_skip_record_count(std::string_view text);

}  // namespace pagemigrate
