#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pagemigrate::fuzz {

// How the fuzzer's bytes become one conversion:
//   byte 0      bits 0-2: skip record count; bit 3: there is no insert file
//   bytes 1-2   little-endian filler length: the page starts with that many
//               'x' and no line feed, so short inputs still reach the chunk
//               limit and the reader's block boundaries
//   bytes 3-4   little-endian insert length, cut to what is left
//   then        the insert file's bytes, then the rest of the page
// Missing header bytes count as zero.
struct Case {
  std::string page;
  std::optional<std::string> insert;
  std::int32_t skip_record_count = 0;
};

Case split_input(std::string_view bytes);

}  // namespace pagemigrate::fuzz
