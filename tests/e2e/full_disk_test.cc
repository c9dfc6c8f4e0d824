// A destination that fills up in the middle of a page: the run stops there,
// everything finished before stays whole, and the page holds only a correct
// beginning of itself, never bytes that are not its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tmpfs_mount.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/reference_conversion.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::MessageId;
using pagemigrate::testing::read_file;

// A block to replace followed by numbered lines, so the text does not repeat with a short period.
// Bytes lost, doubled or written at the wrong place then show up when the cut page is compared
// with the beginning of the whole one.
std::string big_page() {
  std::string page(PAGE);
  for (int n = 0; page.size() < 600 * 1024; ++n) {
    page +=
        n % 9 == 0 ? "<BODY id=" + std::to_string(n) + ">\r\n" : "<P>line " + std::to_string(n) + " of text</P>\r\n";
  }
  return page;
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(FullDestination, PageCutShortKeepsACorrectBeginningAndEverythingBefore) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const TempRoot root;
  std::string picture;
  while (picture.size() < 40000) picture += PICTURE;
  // Has to equal the insert file that base_tree() makes, because the reference conversion below
  // works from this string and not from the file.
  const std::string insert = "<P>new menu</P>\n<P>second</P>\n";
  const std::string page = big_page();
  make_tree(root.path(),
            base_tree({file("src/a.png", picture), file("src/b.html", PAGE), file("src/c.html", page),
                       file("src/d.png", "d")}),
            [&](std::string_view text) { return root.host_expand(text); });
  // Mounted after the tree is made, over the still empty {dst}. Declared after `root`, it is
  // destroyed first, before the folder that contains it goes away.
  const TmpfsMount tmpfs(root.host_expand("{dst}"), "size=256k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.error();

  const RunResult run = run_tool({root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}"), "3"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, FAILURE);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out ==
              expected_output({copy_line("{src}\\a.png", "{dst}"), message(MessageId::PAGE_CONVERTED, "{src}\\b.html"),
                               message(MessageId::OUTPUT_PAGE_WRITE_FAILED, "{dst}\\c.html")},
                              root))
      << escaped(run.out);

  // The exact set matters: d.png follows the failing page and must be missing, and no temporary
  // file may be left beside the pages.
  EXPECT_EQ(names_in(root.host_expand("{dst}")), (std::set<std::string>{"a.png", "b.html", "c.html"}));
  EXPECT_TRUE(read_file(root.host_expand("{dst}/a.png")) == picture);
  EXPECT_EQ(read_file(root.host_expand("{dst}/b.html")), pagemigrate::reference::convert(PAGE, insert, 3).output);
  const std::string whole = pagemigrate::reference::convert(page, insert, 3).output;
  const std::string cut = read_file(root.host_expand("{dst}/c.html"));
  // An empty file would pass the starts_with test below, and so would a complete page. These two
  // bounds make sure that the page really was cut somewhere in the middle.
  EXPECT_GT(cut.size(), 0u);
  EXPECT_LT(cut.size(), whole.size());
  EXPECT_TRUE(whole.starts_with(cut)) << "the page's first " << cut.size() << " bytes are not its own";
}

}  // namespace
