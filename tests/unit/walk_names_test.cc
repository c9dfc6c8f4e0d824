/*
 * Pins down which names count as pages, how a folder and a name are joined, and how line ends are
 * written. Names are bytes, and in Shift_JIS 0x5C can be the second half of a character, so
 * joining has to tell that byte from a real separator.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/crlf.h"
#include "common/path.h"
#include "driver/walk/page_name.h"

namespace pagemigrate {
namespace {

TEST(PageName, OnlyExactLowerCaseSuffixesMakeAPage) {
  const struct {
    std::string_view name;
    bool page;
  } cases[] = {
      {"index.html", true}, {"index.htm", true},  {".htm", true},        {".html", true},
      {"INDEX.HTM", false}, {"page.Html", false}, {"page.shtml", false}, {"page.htmlx", false},
      {"htm", false},       {"tml", false},       {"a.htm.bak", false},  {"a.xhtml", false},
  };
  // The bare suffixes ".htm" and ".html" count as pages, while "htm" without its dot does not.
  for (const auto& c : cases) EXPECT_EQ(is_page_name(c.name), c.page) << c.name;
}

TEST(Paths, JoinedWithOneBackslashAndNothingNormalised) {
  EXPECT_EQ(child_path("C:\\site", "a.htm"), "C:\\site\\a.htm");
  // This folder is no root, so its own backslash stays and another is added.
  EXPECT_EQ(child_path("site\\", "a"), "site\\\\a");
  EXPECT_EQ(child_path("/tmp/x", "\x95\x5c"), "/tmp/x\\\x95\x5c");
  // 0x5C ends the two bytes of a character, not the folder's name.
  EXPECT_EQ(child_path("site\x95\x5c", "a"), "site\x95\x5c\\a");
  EXPECT_EQ(child_path("\x95\x5c", "a"), "\x95\x5c\\a");
  // Only a backslash spares a root the added one; "/" still gets it.
  EXPECT_EQ(child_path("/", "a"), "/\\a");
}

// A root keeps its separator, which then joins it to what is in it.
TEST(Paths, ARootThatEndsInItsBackslashTakesNoSecond) {
  EXPECT_EQ(child_path("Y:\\", "\x89\xef\x8b\x63"), "Y:\\\x89\xef\x8b\x63");
  EXPECT_EQ(child_path("\\\\server\\share\\", "a"), "\\\\server\\share\\a");
  EXPECT_EQ(child_path("\\", "a"), "\\a");
  EXPECT_EQ(child_path("Y:", "a"), "Y:\\a");
  EXPECT_EQ(listing_pattern("Y:\\"), "Y:\\*");
  EXPECT_EQ(listing_pattern("dest"), "dest\\*");
}

TEST(Crlf, EveryLineFeedBecomesCarriageReturnLineFeed) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"", ""}, {"a", "a"}, {"\n", "\r\n"}, {"a\nb\n", "a\r\nb\r\n"}, {"\n\n", "\r\n\r\n"}, {"a\r\n", "a\r\r\n"},
  };
  for (const auto& c : cases) {
    // Starting from "x" shows that the text is appended, not assigned. A carriage return already
    // present is kept, so "a\r\n" gains a second one.
    std::string out = "x";
    append_crlf_text(out, c.text);
    std::string expected = "x";
    expected.append(c.expected);
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace pagemigrate
