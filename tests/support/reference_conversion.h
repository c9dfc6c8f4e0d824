#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pagemigrate::reference {

// The page rules applied to whole buffers in memory, kept apart from the
// streaming converter and from the converter tests' own model, so that a
// slip shared by two of the three still shows against the third.

enum class Outcome { CONVERTED, NOT_CONVERTED, BLOCK_NEVER_ENDS, INSERT_MISSING };

struct Conversion {
  std::string output;  // the exact bytes of the output page
  Outcome outcome;
};

// No insert means the insert file cannot be opened.
Conversion convert(std::string_view page, std::optional<std::string_view> insert, std::int32_t skip_record_count);

}  // namespace pagemigrate::reference
