#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/path.h"

namespace pagemigrate {
namespace {

TEST(TrailingSeparators, DroppedWhereTheyEndAFolderKeptWhereTheyAreItsRoot) {
  const struct {
    std::string_view given;
    std::string_view used;
  } cases[] = {
      {"site/", "site"},
      {"site//", "site"},
      {"site\\", "site"},
      {"site\\/\\", "site"},
      {"a/b/", "a/b"},
      {"/tmp/site/", "/tmp/site"},
      {"site", "site"},
      {"/", "/"},
      {"//", "//"},
      {"\\", "\\"},
      {"C:\\", "C:\\"},
      {"C:\\\\", "C:\\"},
      {"C:/", "C:/"},
      {"C:", "C:"},
      {"C:\\site\\", "C:\\site"},
      {"C:site\\", "C:site"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\server\\share\\\\", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server\\share\\sub\\", "\\\\server\\share\\sub"},
      {"\\\\server\\", "\\\\server\\"},
      // 表 and ソ end in 0x5C, which is part of the character.
      {"\x95\x5c", "\x95\x5c"},
      {"x\x83\x5c", "x\x83\x5c"},
      {"\x95\x5c\\", "\x95\x5c"},
      {"\x83\x5c/", "\x83\x5c"},
      // After a single-byte katakana (ｱ) or a UTF-8 character (あ), '/' is a
      // separator all the same.
      {"\xb1\\", "\xb1"},
      {"\xe3\x81\x82/", "\xe3\x81\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(without_trailing_separators(c.given), std::string(c.used)) << ::testing::PrintToString(c.given);
  }
}

}  // namespace
}  // namespace pagemigrate
