/*
 * Reads a count by consuming the text from its front: blanks, one sign, then digits, with whatever
 * follows the digits ignored.
 */
#include "driver/cli/skip_record_count.h"

#include <limits>

namespace pagemigrate {
namespace {

bool is_leading_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int32_t> parse_skip_record_count(std::string_view text) {
  while (!text.empty() && is_leading_blank(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  constexpr std::int64_t LIMIT = std::numeric_limits<std::int32_t>::max();
  // Past the limit the value only matters as "too large", so it stops growing.
  std::int64_t value = 0;
  for (; !text.empty() && is_digit(text.front()); text.remove_prefix(1)) {
    // The last step taken gives at most LIMIT * 10 + 9, which 64 bits hold; further digits are
    // only consumed.
    if (value <= LIMIT) value = value * 10 + (text.front() - '0');
  }
  // "-0" passes as 0 and "-5" is refused; 2147483648 is the first value too large.
  if (value > LIMIT || (negative && value != 0)) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace pagemigrate
