/*
 * Checks on literal paths that the parent folder is found by character, not by byte, and that the
 * long-path prefix is removed.
 */
#include "platform/win32/ansi_path_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace pagemigrate::platform {
namespace {

// The bytes of 表 are 0x95 0x5C and of ソ 0x83 0x5C in code page 932.
TEST(AnsiPath, ParentFolderStepsOverTrailBytes) {
  ASSERT_EQ(::GetACP(), 932u) << "these cases need the Shift_JIS code page";
  struct Parent {
    const char* path;
    const char* parent;  // nullptr: a root has none
  };
  // The path C:\x表 ends in byte 0x5C, yet its parent is the drive root, because that byte is half
  // of a character. A share's root, like a drive's, keeps its trailing backslash as a parent and
  // has none itself.
  static constexpr Parent CASES[] = {
      {"C:\\a\\b", "C:\\a"},
      {"C:\\a", "C:\\"},
      {"C:\\", nullptr},
      {"C:\\\x95\x5c", "C:\\"},
      {"C:\\x\x95\x5c\\out", "C:\\x\x95\x5c"},
      {"C:\\x\x95\x5c", "C:\\"},
      {"C:\\\x83\x5c\x83\x74\\\x95\x5c", "C:\\\x83\x5c\x83\x74"},
      {"C:/a/b", "C:/a"},
      {"\\\\server\\share\\a\\b", "\\\\server\\share\\a"},
      {"\\\\server\\share\\a", "\\\\server\\share\\"},
      {"\\\\server\\share\\", nullptr},
      {"\\\\server\\share", nullptr},
  };
  for (const Parent& c : CASES) {
    SCOPED_TRACE(c.path);
    const auto parent = parent_folder(c.path);
    if (c.parent == nullptr) {
      // The message is evaluated only on failure, when parent does hold a value.
      EXPECT_FALSE(parent.has_value()) << *parent;
    } else {
      EXPECT_EQ(parent.value_or("(none)"), c.parent);
    }
  }
}

TEST(AnsiPath, LongPathPrefixGoes) {
  EXPECT_EQ(without_long_path_prefix("\\\\?\\Z:\\tmp\\x"), "Z:\\tmp\\x");
  // A network path needs its two leading backslashes put back in place of the prefix.
  EXPECT_EQ(without_long_path_prefix("\\\\?\\UNC\\server\\share\\x"), "\\\\server\\share\\x");
  EXPECT_EQ(without_long_path_prefix("Z:\\tmp"), "Z:\\tmp");
}

}  // namespace
}  // namespace pagemigrate::platform
