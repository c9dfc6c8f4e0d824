/*
 * Turns the fuzzer's bytes, however few, into a conversion case by consuming them from the front,
 * so no length is rejected.
 */
#include "tests/fuzz/fuzz_input.h"

#include <algorithm>

namespace pagemigrate::fuzz {
namespace {

std::size_t header_byte(std::string_view bytes, std::size_t at) {
  // Without the cast, bytes from 0x80 up could turn negative where char is signed and become huge
  // sizes.
  return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
}

}  // namespace

Case split_input(std::string_view bytes) {
  constexpr std::size_t HEADER_SIZE = 5;
  const std::size_t flags = header_byte(bytes, 0);
  const std::size_t filler = header_byte(bytes, 1) | header_byte(bytes, 2) << 8;
  const std::size_t insert_size = header_byte(bytes, 3) | header_byte(bytes, 4) << 8;
  bytes.remove_prefix(std::min(bytes.size(), HEADER_SIZE));

  Case c;
  c.skip_record_count = static_cast<std::int32_t>(flags & 7);
  const std::string_view insert = bytes.substr(0, std::min(insert_size, bytes.size()));
  bytes.remove_prefix(insert.size());
  // With bit 3 clear and no bytes left, the insert file exists but is empty.
  if ((flags & 8) == 0) c.insert = std::string(insert);
  c.page.assign(filler, 'x');
  c.page.append(bytes);
  return c;
}

}  // namespace pagemigrate::fuzz
