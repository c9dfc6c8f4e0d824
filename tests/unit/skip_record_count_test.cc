/*
 * Pins what a record count argument is read as: leading white space is skipped, one sign is taken,
 * and digits are read up to the first other character.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "driver/cli/skip_record_count.h"

namespace pagemigrate {
namespace {

struct Case {
  std::string_view text;
  std::optional<std::int32_t> expected;  // nullopt: refused
};

TEST(SkipRecordCount, ReadsLikeADecimalNumberAndRefusesNegativeOrOversized) {
  // Without a digit after the sign the result is 0, as for "+-1"; below 0 or above 2147483647 it
  // is nullopt, however many digits are given.
  const Case cases[] = {
      {"0", 0},
      {"2", 2},
      {"abc", 0},
      {"", 0},
      {"3x", 3},
      {"  7", 7},
      {"\t\n\v\f\r 9", 9},
      {"+5", 5},
      {"-0", 0},
      {"-1", std::nullopt},
      {"- 1", 0},
      {"+-1", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"4294967296", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
      {"-2147483648", std::nullopt},
      {"-00000000000000000000", 0},
      {"12 34", 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_skip_record_count(c.text), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace pagemigrate
