// A verify compares the destination with what the migration makes of the
// source, and writes nothing; a summary closes a migration with what it made.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace pagemigrate::e2e {
namespace {

using enum MessageId;

std::vector<std::string> verify(std::vector<std::string> args) {
  args.insert(args.begin(), "--verify");
  return args;
}

Out verify_summary(int folders, int copies, int converted, int without_block, int differences) {
  return {std::nullopt,
          format_message(VERIFY_SUMMARY, {std::to_string(folders), std::to_string(copies), std::to_string(converted),
                                          std::to_string(without_block), std::to_string(differences)})};
}

// A source and the destination its migration with a count of 2 makes; each
// case changes the destination.
std::vector<Node> migrated_site(std::vector<Node> destination) {
  std::vector<Node> tree = base_tree({file("src/a.png", PICTURE), file("src/b/p.html", PAGE),
                                      file("src/b/q.htm", PLAIN_PAGE), file("src/c.txt", "c")});
  tree.insert(tree.end(), destination.begin(), destination.end());
  return tree;
}

struct Planted {
  std::string a_png = std::string(PICTURE);
  std::string p_html = converted_page(2);
  std::string c_txt = "c";
};

std::vector<Node> destination_of(const Planted& planted) {
  return {file("dst/a.png", planted.a_png), folder("dst/b"), file("dst/b/p.html", planted.p_html),
          file("dst/b/q.htm", PLAIN_PAGE_MIGRATED), file("dst/c.txt", planted.c_txt)};
}

std::vector<Node> with(std::vector<Node> nodes, std::vector<Node> more) {
  nodes.insert(nodes.end(), more.begin(), more.end());
  return nodes;
}

std::vector<Node> without(std::vector<Node> nodes, const std::string& path) {
  std::erase_if(nodes, [&](const Node& node) { return node.path == path; });
  return nodes;
}

Case verified(std::string name, std::vector<Node> destination, std::vector<Out> out, int status = FAILURE,
              std::vector<std::string> args = verify({"{src}", "{dst}", "{ins}", "2"})) {
  return {.name = std::move(name),
          .args = std::move(args),
          .tree = migrated_site(std::move(destination)),
          .out = std::move(out),
          .status = status};
}

std::vector<Case> verify_cases() {
  const std::vector<Node> clean = destination_of({});
  Planted copy_byte;
  copy_byte.a_png[3] = 'X';
  Planted page_byte;
  page_byte.p_html[10] = 'X';
  Planted appended;
  appended.c_txt += "more";
  const std::vector<Node> private_copy = with(without(clean, "dst/c.txt"), {file("dst/c.txt", "c", 0600)});
  return {
      verified("Clean", clean, {verify_summary(1, 2, 1, 1, 0)}, SUCCESS),
      verified("ByteChangedInACopy", destination_of(copy_byte),
               {message(DESTINATION_ENTRY_CONTENT_DIFFERS, "{dst}\\a.png"), verify_summary(1, 1, 1, 1, 1)}),
      verified("ByteChangedInAPage", destination_of(page_byte),
               {message(DESTINATION_ENTRY_CONTENT_DIFFERS, "{dst}\\b\\p.html"), verify_summary(1, 2, 0, 1, 1)}),
      verified("BytesAppended", destination_of(appended),
               {message(DESTINATION_ENTRY_CONTENT_DIFFERS, "{dst}\\c.txt"), verify_summary(1, 1, 1, 1, 1)}),
      verified("FileRemoved", without(clean, "dst/b/q.htm"),
               {message(DESTINATION_ENTRY_MISSING, "{dst}\\b\\q.htm"), verify_summary(1, 2, 1, 0, 1)}),
      {.name = "BitsChanged",
       .args = verify({"{src}", "{dst}", "{ins}", "2"}),
       .tree = migrated_site(private_copy),
       .out = {message(DESTINATION_ENTRY_BITS_DIFFER, "{dst}\\c.txt"), verify_summary(1, 1, 1, 1, 1)},
       .status = FAILURE,
       .not_on_windows = NO_PERMISSION_BITS_ON_WINDOWS},
      {.name = "LinkAndFifoInPlaceOfFiles",
       .args = verify({"{src}", "{dst}", "{ins}", "2"}),
       .tree = migrated_site(with(without(without(clean, "dst/a.png"), "dst/c.txt"),
                                  {link("dst/a.png", "{src}/a.png"), fifo("dst/c.txt")})),
       .out = {message(DESTINATION_ENTRY_KIND_DIFFERS, "{dst}\\a.png"),
               message(DESTINATION_ENTRY_KIND_DIFFERS, "{dst}\\c.txt"), verify_summary(1, 0, 1, 1, 2)},
       .status = FAILURE,
       .not_on_windows = "Wine shows a link as the file it leads to and makes no FIFO"},
      // Each folder's extra entries come after its own, in byte order; an
      // extra folder is not entered.
      verified("ExtraFileAndFolder",
               with(clean, {file("dst/b/z.png", "z"), file("dst/0.txt", "0"), folder("dst/more"),
                            file("dst/more/x.png", "x")}),
               {message(DESTINATION_ENTRY_EXTRA, "{dst}\\b\\z.png"), message(DESTINATION_ENTRY_EXTRA, "{dst}\\0.txt"),
                message(DESTINATION_ENTRY_EXTRA, "{dst}\\more"), verify_summary(1, 2, 1, 1, 3)}),
      verified("AnotherCount", clean,
               {message(DESTINATION_ENTRY_CONTENT_DIFFERS, "{dst}\\b\\p.html"), verify_summary(1, 2, 0, 1, 1)}, FAILURE,
               verify({"{src}", "{dst}", "{ins}", "3"})),
      verified("AnotherInsertFile", with(clean, {file("other.txt", "<P>other</P>\n")}),
               {message(DESTINATION_ENTRY_CONTENT_DIFFERS, "{dst}\\b\\p.html"), verify_summary(1, 2, 0, 1, 1)}, FAILURE,
               verify({"{src}", "{dst}", "{root}/other.txt", "2"})),
      verified("WithCheckRefused", clean, {message(OPTION_WRONG, "--verify"), message(USAGE_LINE)}, FAILURE,
               {"--check", "--verify", "{src}", "{dst}", "{ins}"}),
  };
}

PAGEMIGRATE_E2E_CASES(Verify, verify_cases());

// What the migration makes, the verify finds the same, at any job count.
TEST(Verify, MigrationThenVerifyIsClean) {
  const TempRoot root;
  const std::vector<Node> source = {file("src/a.png", PICTURE), file("src/b/p.html", PAGE), folder("src/e"),
                                    file("src/b/q.htm", PLAIN_PAGE), file("src/c.txt", "c")};
  run_case({.name = "migration",
            .args = {"{src}", "{dst}", "{ins}", "2"},
            .tree = base_tree(source),
            .out = {copy_line("{src}\\a.png", "{dst}"), mkdir_line("{dst}\\b"),
                    message(PAGE_CONVERTED, "{src}\\b\\p.html"), message(PAGE_NOT_CONVERTED, "{src}\\b\\q.htm"),
                    copy_line("{src}\\c.txt", "{dst}"), mkdir_line("{dst}\\e")},
            .created = {file("dst/a.png", PICTURE), folder("dst/b"), file("dst/b/p.html", converted_page(2)),
                        file("dst/b/q.htm", PLAIN_PAGE_MIGRATED), file("dst/c.txt", "c"), folder("dst/e")}},
           root);
  run_case({.name = "verify", .args = verify({"{src}", "{dst}", "{ins}", "2"}), .out = {verify_summary(2, 2, 1, 1, 0)}},
           root);
}

// The closing line counts what the log shows made; only the time varies.
TEST(Summary, ClosesAMigrationWithWhatItMade) {
  const TempRoot root;
  make_tree(root.path(), migrated_site({}), [&](std::string_view text) { return root.host_expand(text); });
  const RunResult run = run_tool({"--summary", root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}"), "2"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, SUCCESS);
  const std::string bytes = std::to_string(PICTURE.size() + converted_page(2).size() + PLAIN_PAGE_MIGRATED.size() + 1);
  const std::string expected = format_message(RUN_SUMMARY, {"1", "2", "1", "1", bytes, "@"});
  const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 3) + 1);
  const std::string pattern = expected.substr(0, expected.find('@'));
  EXPECT_EQ(last.substr(0, pattern.size()), pattern) << last;
  // Seconds with one decimal, then the rest of the line.
  const std::string seconds = last.substr(pattern.size(), last.find(' ', pattern.size()) - pattern.size());
  const std::size_t point = seconds.find('.');
  EXPECT_TRUE(point != std::string::npos && point > 0 && point + 2 == seconds.size() &&
              seconds.find_first_not_of("0123456789.") == std::string::npos)
      << last;
}

// A failure ends the run with the summary of what was made before it.
TEST(Summary, FollowsAFailureButNotAnInterruption) {
  const TempRoot root;
  make_tree(root.path(), base_tree({file("src/a.png", "a"), link("src/b.png", "{root}/nowhere")}),
            [&](std::string_view text) { return root.host_expand(text); });
  const RunResult run = run_tool({"--summary", root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}")});
  ASSERT_TRUE(run.exited);
  if (tool_is_windows()) GTEST_SKIP() << WINE_DROPS_DANGLING_LINKS;
  EXPECT_EQ(run.exit_status, FAILURE);
  const std::string expected = format_message(RUN_SUMMARY, {"0", "1", "0", "0", "1", "@"});
  EXPECT_NE(run.out.find(expected.substr(0, expected.find('@'))), std::string::npos) << run.out;
}

}  // namespace
}  // namespace pagemigrate::e2e
