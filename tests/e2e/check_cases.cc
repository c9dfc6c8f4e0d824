/*
 * Runs the tool with --check and compares its report with what a migration of the same tree meets.
 * The table at the end holds cases that each give a tree, arguments, expected lines and, where it
 * is a failure, the status. The tests before it pair a check with a migration. Where both are to
 * succeed they share one TempRoot, so the check has to run first and leave the destination empty.
 * The figures in each expected summary are counted by hand from the tree, so a change to a tree
 * changes them too.
 */
#include <cstdint>
#include <string>

#include "common/console.h"
#include "tests/e2e/e2e_cases.h"

namespace pagemigrate::e2e {
namespace {

using enum MessageId;

// Puts the flag first because failures_a_check_shows knows a check's own case by its first
// argument. The list is taken by value, so the caller's stays as it was.
std::vector<std::string> check(std::vector<std::string> args) {
  args.insert(args.begin(), "--check");
  return args;
}

// The last line of every check.
Out summary(int folders, int copies, int converted, int without_block, int problems, int warnings) {
  // The order is that of the figures in CHECK_SUMMARY. For planted_problems, summary(3, 1, 1, 0,
  // 5, 0) means folders a, b and d, the copy of ok.png, the converted c.html, no page without a
  // block, five problems and no warning.
  const std::string counts[] = {std::to_string(folders),       std::to_string(copies),   std::to_string(converted),
                                std::to_string(without_block), std::to_string(problems), std::to_string(warnings)};
  // Without an id, expected_output takes the text as already formatted and only expands places
  // such as {src} in it.
  return {std::nullopt,
          format_message(CHECK_SUMMARY, {counts[0], counts[1], counts[2], counts[3], counts[4], counts[5]})};
}

// The unit depends on the id: bytes for ROOM_TOO_SMALL, files and folders to be made for
// ENTRIES_TOO_FEW.
Out room_line(MessageId id, std::uint64_t needed, std::uint64_t free) {
  return {std::nullopt, format_message(id, {std::to_string(needed), std::to_string(free)})};
}

// Problems in several folders and of every kind reading shows; each is
// reported where the walk meets it, and the walk goes on.
std::vector<Node> planted_problems() {
  // The last node is one file in src whose name holds a backslash, not a file in a folder e,
  // though the report prints it as if it were. The link up leads from src/d back to src, which
  // makes the cycle, and nowhere.png is never created.
  return base_tree({file("src/a/ok.png", "a"), file("src/a/open.htm", "<!--PELMAR start-->\n<P>old</P>\n"),
                    link("src/b/gone.png", "{root}/nowhere.png"), fifo("src/b/pipe.htm"), file("src/c.html", PAGE),
                    link("src/d/up", ".."), file("src/e\\f.png", "e")});
}

// One page with a block, one without, and one picture in one subfolder: hence summary(1, 1, 1, 1,
// 0, 0) wherever this tree is checked.
std::vector<Node> clean_site() {
  return base_tree({file("src/p.html", PAGE), file("src/q.htm", PLAIN_PAGE), file("src/i/a.png", PICTURE)});
}

// What a clean check lets through, the migration then does: the check left
// the destination as empty as the migration needs it.
TEST(Check, CleanCheckThenMigrationSucceeds) {
  const TempRoot root;
  // No .created is given, so check_run fails if the check leaves anything new under the root.
  run_case({.name = "check",
            .args = check({"{src}", "{dst}", "{ins}", "2"}),
            .tree = clean_site(),
            .out = {summary(1, 1, 1, 1, 0, 0)}},
           root);
  // No .tree either: the nodes made for the check are still under the shared root.
  run_case({.name = "migration",
            .args = {"{src}", "{dst}", "{ins}", "2"},
            .out = {mkdir_line("{dst}\\i"), copy_line("{src}\\i\\a.png", "{dst}\\i"),
                    message(PAGE_CONVERTED, "{src}\\p.html"), message(PAGE_NOT_CONVERTED, "{src}\\q.htm")},
            .created = {folder("dst/i"), file("dst/i/a.png", PICTURE), file("dst/p.html", converted_page(2)),
                        file("dst/q.htm", PLAIN_PAGE_MIGRATED)}},
           root);
}

// Links through dst\a, which the run makes before it meets them: the
// migration follows them once dst\a is there, and the check, which makes
// nothing, must meet what the migration meets.
constexpr std::string_view THROUGH_MADE_FOLDER = "{root}/dst/a/../../";
// For dst/a/../../elsewhere.png the host must enter dst/a before it can step back, so the link
// works only once that folder exists. Taken by its letters, a/.. cancels out and the link works at
// once.
constexpr std::string_view WINE_FOLLOWS_HOST_LINKS =
    "Wine's links are the host's, which takes \"..\" after the folder before it; Windows takes it by its letters";

// The targets lie outside src, so the walk reaches them only through the links. The file in src/a
// is there to make the run create dst\a.
std::vector<Node> links_through_made_folder(std::vector<Node> links) {
  std::vector<Node> tree = base_tree(
      {file("src/a/in.png", "i"), file("elsewhere.png", PICTURE), file("away/x.png", "x"), file("away/y.html", PAGE)});
  tree.insert(tree.end(), links.begin(), links.end());
  return tree;
}

// With "away" this gives {root}/dst/a/../../away, which is {root}/away once dst/a exists.
std::string through_made_folder(std::string_view rest) { return std::string(THROUGH_MADE_FOLDER).append(rest); }

// The names b.png and c come after a in the walk, so dst\a is already made when the migration
// meets the links. Renaming them to come before a would turn this into the failing case tested
// next.
TEST(Check, FollowsLinksThroughFoldersTheRunMakesAsTheMigrationDoes) {
  const std::vector<Node> tree = links_through_made_folder(
      {link("src/b.png", through_made_folder("elsewhere.png")), link("src/c", through_made_folder("away"))});
  const TempRoot root;
  // Folders a and c, copies of in.png, b.png and x.png, and the page y.html, with what lies behind
  // the links counted like the rest.
  run_case({.name = "check",
            .args = check({"{src}", "{dst}", "{ins}", "2"}),
            .tree = tree,
            .out = {summary(2, 3, 1, 0, 0, 0)},
            .not_on_windows = WINE_FOLLOWS_HOST_LINKS},
           root);
  // The destination receives real files and a real folder with the content of the targets, not
  // links.
  run_case({.name = "migration",
            .args = {"{src}", "{dst}", "{ins}", "2"},
            .out = {mkdir_line("{dst}\\a"), copy_line("{src}\\a\\in.png", "{dst}\\a"),
                    copy_line("{src}\\b.png", "{dst}"), mkdir_line("{dst}\\c"),
                    copy_line("{src}\\c\\x.png", "{dst}\\c"), message(PAGE_CONVERTED, "{src}\\c\\y.html")},
            .created = {folder("dst/a"), file("dst/a/in.png", "i"), file("dst/b.png", PICTURE), folder("dst/c"),
                        file("dst/c/x.png", "x"), file("dst/c/y.html", converted_page(2))},
            .not_on_windows = WINE_FOLLOWS_HOST_LINKS},
           root);
}

// Through a folder made only later, or never: the link leads nowhere.
TEST(Check, LinkThroughAFolderNotMadeYetFailsAsInTheMigration) {
  // 0.png comes before a in the walk, so dst\a is not there yet. z.png comes after it but goes
  // through dst/none, which nothing makes.
  const std::vector<Node> tree = links_through_made_folder({link("src/0.png", through_made_folder("elsewhere.png")),
                                                            link("src/z.png", "{root}/dst/none/../../elsewhere.png")});
  const TempRoot root;
  run_case({.name = "check",
            .args = check({"{src}", "{dst}", "{ins}"}),
            .tree = tree,
            .out = {message(FILE_COPY_FAILED, "{src}\\0.png"), message(FILE_COPY_FAILED, "{src}\\z.png"),
                    summary(1, 1, 0, 0, 2, 0)},
            .status = FAILURE,
            .not_on_windows = WINE_DROPS_DANGLING_LINKS},
           root);
  // The migration stops at its first failure, after printing the COPY line, so z.png is never
  // mentioned and nothing is created. It gets a root of its own, a temporary that lives until
  // run_case returns.
  run_case({.name = "migration",
            .tree = tree,
            .out = {copy_line("{src}\\0.png", "{dst}"), message(FILE_COPY_FAILED, "{src}\\0.png")},
            .status = FAILURE,
            .not_on_windows = WINE_DROPS_DANGLING_LINKS},
           TempRoot());
}

}  // namespace

std::vector<Case> check_cases() {
  // Room is counted in whole pages: 40000 bytes take 10 pages, or 40960 bytes, and one byte takes
  // 4096, which makes 45056. In RoomToSpare, 32768 bytes fill exactly 8 pages and the empty file
  // needs none, but it still takes one of the two free inodes.
  return {
      {.name = "PlantedProblemsInWalkOrder",
       .args = check({"{src}", "{dst}", "{ins}"}),
       .tree = planted_problems(),
       .out = {message(INPUT_PAGE_CONTENT_WRONG, "{src}\\a\\open.htm"), message(FILE_COPY_FAILED, "{src}\\b\\gone.png"),
               message(INPUT_PAGE_OPEN_FAILED, "{src}\\b\\pipe.htm"), message(FOLDER_CYCLE, "{src}\\d\\up"),
               message(NAME_HAS_BACKSLASH, "{src}\\e\\f.png"), summary(3, 1, 1, 0, 5, 0)},
       .status = FAILURE,
       .not_on_windows = WINE_DROPS_DANGLING_LINKS},
      {.name = "JobsAndCheck",
       .args = {"-j", "3", "--check", "{src}", "{dst}", "{ins}", "2"},
       .tree = clean_site(),
       .out = {summary(1, 1, 1, 1, 0, 0)}},
      // The check's own last line is all a summary asks for.
      {.name = "SummaryAddsNothing",
       .args = {"--summary", "--check", "{src}", "{dst}", "{ins}", "2"},
       .tree = clean_site(),
       .out = {summary(1, 1, 1, 1, 0, 0)}},
      {.name = "InsertFileMissingReportedOnce",
       .args = check({"{src}", "{dst}", "{root}/missing.txt"}),
       .tree = base_tree({file("src/p.html", PAGE), file("src/q.html", "<!--PELMAR start-->\n")}),
       .out = {message(INSERT_FILE_OPEN_FAILED, "{root}/missing.txt"),
               message(INPUT_PAGE_CONTENT_WRONG, "{src}\\q.html"), summary(0, 0, 0, 0, 2, 0)},
       .status = FAILURE},
      {.name = "WarningsDoNotFail",
       .args = check({"{src}", "{dst}", "{root}/open.txt"}),
       .tree = base_tree({file("open.txt", "<P>menu</P>"), file("src/cr.htm", "a\rb\r\n"),
                          file("src/two.html", std::string(PAGE) + std::string(PAGE))}),
       .out = {message(INSERT_FILE_LAST_LINE_UNENDED, "{root}/open.txt"),
               message(LONE_CARRIAGE_RETURN, "{src}\\cr.htm"), message(SECOND_BLOCK, "{src}\\two.html"),
               summary(0, 0, 1, 1, 0, 3)}},
      // Each file in whole 4 KiB pages: 40 KiB and 4 KiB, against 32 KiB.
      {.name = "TooLittleRoom",
       .args = check({"{src}", "{dst}", "{ins}"}),
       .tree = base_tree({file("src/a.png", std::string(40000, 'a')), file("src/b.png", "b"), folder("src/c")}),
       .out = {room_line(ROOM_TOO_SMALL, 45056, 32768), summary(1, 2, 0, 0, 1, 0)},
       .status = FAILURE,
       .destination_tmpfs = "size=32k"},
      // Three entries to make; the tmpfs's root takes one of its three.
      {.name = "TooFewInodes",
       .args = check({"{src}", "{dst}", "{ins}"}),
       .tree = base_tree({file("src/a.png", "a"), file("src/b.png", "b"), folder("src/c")}),
       .out = {room_line(ENTRIES_TOO_FEW, 3, 2), summary(1, 2, 0, 0, 1, 0)},
       .status = FAILURE,
       .destination_tmpfs = "nr_inodes=3",
       .not_on_windows = "Windows keeps no count of the files a volume may still hold"},
      // Exactly as much as there is fits.
      {.name = "RoomToSpare",
       .args = check({"{src}", "{dst}", "{ins}"}),
       .tree = base_tree({file("src/a.png", std::string(32768, 'a')), file("src/b.png", "")}),
       .out = {summary(0, 2, 0, 0, 0, 0)},
       .destination_tmpfs = "size=32k,nr_inodes=3"},
  };
}

PAGEMIGRATE_E2E_CASES(Check, check_cases());

}  // namespace pagemigrate::e2e
