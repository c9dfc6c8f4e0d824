/*
 * Checks three string helpers: which names are pages, how paths are joined and how LF becomes CR
 * LF.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/crlf.h"
#include "common/path.h"
#include "driver/walk/page_name.h"

namespace pagemigrate {
namespace {

// The suffix alone, ".htm", is a page, while "htm" and "tml" are too short to hold one.
TEST(PageName, OnlyExactLowerCaseSuffixesMakeAPage) {
  const struct {
    std::string_view name;
    bool page;
  } cases[] = {
      {"index.html", true}, {"index.htm", true},  {".htm", true},        {".html", true},
      {"INDEX.HTM", false}, {"page.Html", false}, {"page.shtml", false}, {"page.htmlx", false},
      {"htm", false},       {"tml", false},       {"a.htm.bak", false},  {"a.xhtml", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_name(c.name), c.page) << c.name;
}

TEST(Paths, JoinedWithOneBackslashAndNothingNormalised) {
  EXPECT_EQ(child_path("C:\\site", "a.htm"), "C:\\site\\a.htm");
  // A separator already at the end is not looked at, so the joined path has two.
  EXPECT_EQ(child_path("site\\", "a"), "site\\\\a");
  EXPECT_EQ(child_path("/tmp/x", "\x95\x5c"), "/tmp/x\\\x95\x5c");
  EXPECT_EQ(listing_pattern("dest"), "dest\\*");
}

TEST(Crlf, EveryLineFeedBecomesCarriageReturnLineFeed) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"", ""}, {"a", "a"}, {"\n", "\r\n"}, {"a\nb\n", "a\r\nb\r\n"}, {"\n\n", "\r\n\r\n"}, {"a\r\n", "a\r\r\n"},
  };
  // A CR already before the LF is not recognised: a, CR, LF gives a, CR, CR, LF.
  for (const auto& c : cases) {
    // Starts with x to show that the text is appended and what was there is kept.
    std::string out = "x";
    append_crlf_text(out, c.text);
    std::string expected = "x";
    expected.append(c.expected);
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace pagemigrate
