/*
 * Checks how Windows paths are converted between the tool's Shift_JIS bytes and UTF-16, and how
 * they are measured, split and prefixed. Text that converts must come back unchanged, while a
 * character without a Shift_JIS spelling is written as <U+XXXX>, a form WidePath then refuses as a
 * path. The splitting tests rest on 0x5C being either a separator or the second byte of a
 * character. Failed conversions show as an empty optional, and a refused WidePath as a false
 * object with its reason in GetLastError, which the tests clear first.
 */
#include "platform/win32/paths_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/win32/shift_jis_win32.h"

namespace pagemigrate::platform {
namespace {

// Shift_JIS spellings: 表 is 0x95 0x5C and ソ 0x83 0x5C, each ending in the
// backslash's byte.
const std::string HYOU = "\x95\x5c";
const std::string SO = "\x83\x5c";

TEST(WindowsPathText, ShiftJisComesBackAsItWent) {
  for (const std::string& text :
       {std::string("plain.htm"), HYOU + "\\" + SO + ".png", std::string("\x93\xfa\x96\x7b"), std::string()}) {
    SCOPED_TRACE(text);
    const auto wide = wide_from_shift_jis(text);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(shift_jis_from_wide(*wide), text);
  }
  EXPECT_EQ(wide_from_shift_jis(HYOU).value_or(L""), L"\u8868");
}

TEST(WindowsPathText, CharactersWithoutShiftJisAreShownNeverGuessed) {
  struct Shown {
    std::wstring wide;
    std::string shift_jis;
  };
  const Shown cases[] = {
      {L"caf\u00e9.png", "caf<U+00E9>.png"},  // no best fit: never "cafe.png"
      {L"a\u00a5b", "a<U+00A5>b"},            // a best fit would make the yen sign a separator
      {L"\u00e9\u00e8", "<U+00E9><U+00E8>"},
      {L"a\U0001F600b", "a<U+1F600>b"},                             // a pair of surrogates is one character
      {std::wstring(L"x") + wchar_t(0xD800) + L"y", "x<U+D800>y"},  // a lone one as itself
      {L"\u8868\u00e9", HYOU + "<U+00E9>"},
  };
  for (const Shown& c : cases) {
    SCOPED_TRACE(c.shift_jis);
    EXPECT_EQ(shift_jis_from_wide(c.wide), c.shift_jis);
  }
}

TEST(WindowsPathText, BytesThatAreNoShiftJisDoNotConvert) {
  EXPECT_FALSE(wide_from_shift_jis("\x81").has_value());       // a lead byte with nothing after it
  EXPECT_FALSE(wide_from_shift_jis("a\x85\x40").has_value());  // no character there in code page 932
}

TEST(WindowsPathText, ReadableTextNeverStopsAtABadByte) {
  EXPECT_EQ(readable_wide("\x95\x5c\r\n"), L"\u8868\r\n");
  // Only text of some kind is asked for; what stands in for the bad byte is left open.
  EXPECT_FALSE(readable_wide("a\x81").empty());
}

// One limit for every call, in UTF-16 units: a path of Japanese names may be
// longer in bytes.
TEST(WindowsPathText, PathsAreMeasuredInUnits) {
  const std::string at_limit(PATH_LIMIT, 'a');
  EXPECT_TRUE(WidePath(at_limit));
  ::SetLastError(NO_ERROR);
  EXPECT_FALSE(WidePath(at_limit + "a"));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  std::string japanese;
  while (japanese.size() < PATH_LIMIT + 40) japanese += HYOU;
  // Two bytes make one unit here, so a text over the limit in bytes has only half as many units
  // and passes.
  EXPECT_TRUE(WidePath(japanese));
  EXPECT_EQ(WidePath(japanese).text().size(), japanese.size() / 2);
}

TEST(WindowsPathText, PathsThatCanNameNothingAreRefused) {
  // The first path converts but holds < and >, which Windows allows in no name; the second ends in
  // a lead byte and does not convert. Both give the same error.
  for (const std::string& path : {std::string("Z:\\caf<U+00E9>\\a.png"), std::string("Z:\\\x81")}) {
    SCOPED_TRACE(path);
    ::SetLastError(NO_ERROR);
    EXPECT_FALSE(WidePath(path));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  }
}

TEST(WindowsPathText, RoomBesideAFolderCountsItsCharacters) {
  const std::string folder = "Z:\\" + HYOU + SO + "\\";
  // The folder is 8 bytes but 6 units, as two of its characters take two bytes, so a path beside
  // it may be 2 bytes longer than PATH_LIMIT.
  EXPECT_EQ(byte_limit_beside(folder + "a.htm", folder.size()), PATH_LIMIT + 2);
  EXPECT_EQ(byte_limit_beside("Z:\\ab\\c.htm", 6), PATH_LIMIT);
}

TEST(WindowsPathText, LastNameStartsAfterTheLastRealSeparator) {
  struct Start {
    std::string path;
    std::size_t start;
  };
  // In C:\x表 the last 0x5C belongs to 表, so the name starts at 3, after the real separator; in 表\ソ
  // the separator is the third byte and the name starts at 3 too.
  const Start cases[] = {
      {"C:\\a\\b.png", 5},   {"C:name", 2},          {"name", 0}, {"a/b", 2}, {"C:\\x" + HYOU, 3},
      {HYOU + "\\" + SO, 3}, {"\\\\s\\h\\" + SO, 6},
  };
  for (const Start& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(last_name_start(c.path), c.start);
  }
}

TEST(WindowsPathText, ParentFolderOfSystemPaths) {
  struct Parent {
    const wchar_t* path;
    const wchar_t* parent;  // nullptr: a root has none
  };
  // A parent loses its trailing separator unless it is a root: C:\a\b gives C:\a, but C:\a gives
  // C:\. A share counts as a root, with or without its last separator.
  static constexpr Parent CASES[] = {
      {L"C:\\a\\b", L"C:\\a"},
      {L"C:\\a", L"C:\\"},
      {L"C:\\", nullptr},
      {L"C:/a/b", L"C:/a"},
      {L"\\\\?\\C:\\a\\b", L"\\\\?\\C:\\a"},
      {L"\\\\?\\C:\\a", L"\\\\?\\C:\\"},
      {L"\\\\?\\C:\\", nullptr},
      {L"\\\\server\\share\\a\\b", L"\\\\server\\share\\a"},
      {L"\\\\server\\share\\a", L"\\\\server\\share\\"},
      {L"\\\\server\\share\\", nullptr},
      {L"\\\\server\\share", nullptr},
      {L"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\"},
      {L"\\\\?\\UNC\\server\\share\\", nullptr},
      {L"C:\\\u8868\\\u30bd", L"C:\\\u8868"},
  };
  for (const Parent& c : CASES) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.path)));
    const auto parent = parent_folder(c.path);
    if (c.parent == nullptr) {
      EXPECT_FALSE(parent.has_value());
    } else {
      EXPECT_EQ(parent.value_or(L"(none)"), c.parent);
    }
  }
}

TEST(WindowsPathText, UnlimitedFormOfAFullPath) {
  EXPECT_EQ(unlimited_form(L"Z:\\tmp\\x").value_or(L""), L"\\\\?\\Z:\\tmp\\x");
  EXPECT_EQ(unlimited_form(L"\\\\server\\share\\x").value_or(L""), L"\\\\?\\UNC\\server\\share\\x");
  EXPECT_EQ(unlimited_form(L"\\\\?\\Z:\\x").value_or(L""), L"\\\\?\\Z:\\x");
  EXPECT_EQ(unlimited_form(L"Z:\\tmp\\a\\..\\x").value_or(L""), L"\\\\?\\Z:\\tmp\\x");
}

}  // namespace
}  // namespace pagemigrate::platform
