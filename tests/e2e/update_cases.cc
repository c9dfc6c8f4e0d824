// An update brings an existing destination to what the migration of the
// source makes: only what differs is written, each change with its line, in
// the migration's walk order, and what the migration does not make is
// reported, or removed with --delete. Each row starts from a site and the
// destination its migration with a count of 2 makes, and changes one or
// the other.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/update_case.h"
#include "tests/support/reference_conversion.h"

namespace pagemigrate::e2e {
namespace {

using enum MessageId;

// Modes on both sides, so that only what a row changes differs whatever
// the umask.
std::vector<Node> site_source() {
  return {file("src/a.png", PICTURE, 0644), folder("src/b", 0755), file("src/b/p.html", PAGE, 0644),
          file("src/b/q.htm", PLAIN_PAGE, 0644), file("src/c.txt", "c", 0644)};
}

std::vector<Node> site_migrated() {
  return {file("dst/a.png", PICTURE, 0644), folder("dst/b", 0755), file("dst/b/p.html", converted_page(2), 0644),
          file("dst/b/q.htm", PLAIN_PAGE_MIGRATED, 0644), file("dst/c.txt", "c", 0644)};
}

bool is_under(const std::string& path, const std::string& top) {
  return path == top || (path.starts_with(top) && path.size() > top.size() && path[top.size()] == '/');
}

// The site with what is under each dropped path gone, then each change in
// place of the node of its path or added.
std::vector<Node> site(const std::vector<Node>& changes = {}, const std::vector<std::string>& dropped = {}) {
  std::vector<Node> nodes = site_source();
  const std::vector<Node> migrated = site_migrated();
  nodes.insert(nodes.end(), migrated.begin(), migrated.end());
  for (const std::string& top : dropped) {
    std::erase_if(nodes, [&](const Node& node) { return is_under(node.path, top); });
  }
  for (const Node& change : changes) {
    const auto same =
        std::find_if(nodes.begin(), nodes.end(), [&](const Node& node) { return node.path == change.path; });
    if (same != nodes.end()) {
      *same = change;
    } else {
      nodes.push_back(change);
    }
  }
  return base_tree(nodes);
}

Out del(std::string path) { return {std::nullopt, "DEL " + path + "\n"}; }
Out rmdir(std::string path) { return {std::nullopt, "RMDIR " + path + "\n"}; }
Out attrib(std::string path) { return {std::nullopt, "ATTRIB " + path + "\n"}; }

constexpr std::string_view LINKS_ON_WINDOWS = "Wine shows a link as the folder or file it leads to, and makes no FIFO";

const std::string OTHER_INSERT = "<P>other</P>\n";
constexpr std::string_view UNENDED_BLOCK = "<HTML>\n<!--PELMAR start-->\n<P>old</P>\n";

std::size_t sizes(std::initializer_list<std::size_t> each) {
  std::size_t total = 0;
  for (const std::size_t size : each) total += size;
  return total;
}

std::vector<UpdateCase> change_cases() {
  const std::string page = converted_page(2);
  return {
      {.run = {.name = "AlreadyUpToDate", .args = update(), .tree = site()},
       .summary = UpdateFigures{.unchanged = 5},
       .complete = true},
      // Of the same size as the copy, so that only its bytes tell.
      {.run = {.name = "CopiesAndPageChanged",
               .args = update(),
               .tree = site({file("dst/a.png", "old"), file("dst/b/p.html", "<HTML>old</HTML>\n"),
                             file("dst/c.txt", "x", 0644)}),
               .out = {copy_line("{src}\\a.png", "{dst}"), message(PAGE_CONVERTED, "{src}\\b\\p.html"),
                       copy_line("{src}\\c.txt", "{dst}")},
               .created = {file("dst/a.png", PICTURE, 0644), file("dst/b/p.html", page, 0644),
                           file("dst/c.txt", "c", 0644)}},
       .summary = UpdateFigures{.replaced = 3, .unchanged = 2, .bytes = sizes({PICTURE.size(), page.size(), 1})},
       .complete = true},
      // Only a page with a block takes the insert file and the count.
      {.run = {.name = "AnotherInsertFile",
               .args = update({"{src}", "{dst}", "{root}/other.txt", "2"}),
               .tree = site({file("other.txt", OTHER_INSERT)}),
               .out = {message(PAGE_CONVERTED, "{src}\\b\\p.html")},
               .created = {file("dst/b/p.html", reference::convert(PAGE, OTHER_INSERT, 2).output, 0644)}},
       .complete = true},
      {.run = {.name = "AnotherCount",
               .args = update({"{src}", "{dst}", "{ins}", "3"}),
               .tree = site(),
               .out = {message(PAGE_CONVERTED, "{src}\\b\\p.html")},
               .created = {file("dst/b/p.html", converted_page(3), 0644)}},
       .complete = true},
      {.run = {.name = "Synced",
               .args = {"--update", "--sync", "{src}", "{dst}", "{ins}", "2"},
               .tree = site({file("dst/a.png", "old"), file("src/d/e.png", "e")}),
               .out = {copy_line("{src}\\a.png", "{dst}"), mkdir_line("{dst}\\d"),
                       copy_line("{src}\\d\\e.png", "{dst}\\d")},
               .created = {file("dst/a.png", PICTURE), folder("dst/d"), file("dst/d/e.png", "e")}},
       .complete = true},
  };
}

// Entries added to the source, and entries in the destination the source
// no longer has: reported at their folder's end in byte order and left, or
// removed there with --delete. An extra folder is not entered.
std::vector<Node> added_and_gone() {
  return site({file("src/b/o.png", "o", 0644), folder("src/d", 0755), file("src/d/e.htm", PLAIN_PAGE, 0644),
               file("dst/b/z.png", "z"), file("dst/0.txt", "0"), folder("dst/gone"), file("dst/gone/x.png", "x")});
}

std::vector<Node> added_entries() {
  return {file("dst/b/o.png", "o", 0644), folder("dst/d", 0755), file("dst/d/e.htm", PLAIN_PAGE_MIGRATED, 0644)};
}

std::vector<UpdateCase> extra_cases() {
  const std::size_t added_bytes = 1 + PLAIN_PAGE_MIGRATED.size();
  return {
      {.run = {.name = "AddedAndGoneExtrasLeft",
               .args = update(),
               .tree = added_and_gone(),
               .out = {copy_line("{src}\\b\\o.png", "{dst}\\b"), message(DESTINATION_ENTRY_EXTRA, "{dst}\\b\\z.png"),
                       mkdir_line("{dst}\\d"), message(PAGE_NOT_CONVERTED, "{src}\\d\\e.htm"),
                       message(DESTINATION_ENTRY_EXTRA, "{dst}\\0.txt"),
                       message(DESTINATION_ENTRY_EXTRA, "{dst}\\gone")},
               .created = added_entries()},
       .summary = UpdateFigures{.made = 3, .unchanged = 5, .extras = 3, .bytes = added_bytes}},
      // --delete may come before --update.
      {.run = {.name = "AddedAndGoneExtrasDeleted",
               .args = {"--delete", "--update", "{src}", "{dst}", "{ins}", "2"},
               .tree = added_and_gone(),
               .out = {copy_line("{src}\\b\\o.png", "{dst}\\b"), del("{dst}\\b\\z.png"), mkdir_line("{dst}\\d"),
                       message(PAGE_NOT_CONVERTED, "{src}\\d\\e.htm"), del("{dst}\\0.txt"), del("{dst}\\gone\\x.png"),
                       rmdir("{dst}\\gone")},
               .created = added_entries()},
       .removed = {"dst/b/z.png", "dst/0.txt", "dst/gone"},
       .summary = UpdateFigures{.made = 3, .unchanged = 5, .removed = 4, .bytes = added_bytes},
       .complete = true},
      // The tool's own leftovers go without --delete; a name of the pattern
      // in the source is the source's, copied and kept; one a letter too
      // long is not the pattern's.
      {.run = {.name = "TemporaryNamesLeftBehind",
               .args = update(),
               .tree = site({file("dst/.~pmab12cd", "half"), file("dst/b/.~pm0z", "x"),
                             file("dst/b/.~pm123456789", "9"), file("src/.~pm1", "one", 0644),
                             file("src/b/.~pm2", "two", 0644), file("dst/b/.~pm2", "two", 0644)}),
               .out = {copy_line("{src}\\.~pm1", "{dst}"), del("{dst}\\b\\.~pm0z"),
                       message(DESTINATION_ENTRY_EXTRA, "{dst}\\b\\.~pm123456789"), del("{dst}\\.~pmab12cd")},
               .created = {file("dst/.~pm1", "one", 0644)}},
       .removed = {"dst/.~pmab12cd", "dst/b/.~pm0z"},
       .summary = UpdateFigures{.made = 1, .unchanged = 6, .removed = 2, .extras = 1, .bytes = 3}},
  };
}

// A folder's tree goes files before their folder, in byte order of name.
std::vector<Node> folder_where_a_file_goes() {
  return {folder("dst/c.txt"), file("dst/c.txt/x", "x"), folder("dst/c.txt/sub"), file("dst/c.txt/sub/y", "y")};
}

std::vector<UpdateCase> kind_cases() {
  const std::string page = converted_page(2);
  std::vector<Node> both_ways = folder_where_a_file_goes();
  both_ways.push_back(file("dst/b", "b"));
  return {
      {.run = {.name = "FileWhereAFolderGoesAndFolderWhereAFileGoes",
               .args = update(),
               .tree = site(both_ways, {"dst/b", "dst/c.txt"}),
               .out = {del("{dst}\\b"), mkdir_line("{dst}\\b"), message(PAGE_CONVERTED, "{src}\\b\\p.html"),
                       message(PAGE_NOT_CONVERTED, "{src}\\b\\q.htm"), del("{dst}\\c.txt\\sub\\y"),
                       rmdir("{dst}\\c.txt\\sub"), del("{dst}\\c.txt\\x"), rmdir("{dst}\\c.txt"),
                       copy_line("{src}\\c.txt", "{dst}")},
               .created = {folder("dst/b", 0755), file("dst/b/p.html", page, 0644),
                           file("dst/b/q.htm", PLAIN_PAGE_MIGRATED, 0644), file("dst/c.txt", "c", 0644)}},
       .removed = {"dst/c.txt"},
       .summary = UpdateFigures{.made = 2,
                                .replaced = 2,
                                .unchanged = 1,
                                .removed = 5,
                                .bytes = sizes({page.size(), PLAIN_PAGE_MIGRATED.size(), 1})},
       .complete = true},
      // A folder's bits are given at its end, after its entries and extras;
      // a file of the same content keeps it and gets its bits.
      {.run = {.name = "BitsOfAFileAndAFolder",
               .args = update(),
               .tree = site({folder("dst/b", 0700), file("dst/b/p.html", "<HTML>old</HTML>\n", 0644),
                             file("dst/b/z.png", "z"), file("dst/c.txt", "c", 0600)}),
               .out = {message(PAGE_CONVERTED, "{src}\\b\\p.html"), message(DESTINATION_ENTRY_EXTRA, "{dst}\\b\\z.png"),
                       attrib("{dst}\\b"), attrib("{dst}\\c.txt")},
               .created = {folder("dst/b", 0755), file("dst/b/p.html", page, 0644), file("dst/c.txt", "c", 0644)},
               .not_on_windows = NO_PERMISSION_BITS_ON_WINDOWS},
       .summary = UpdateFigures{.replaced = 3, .unchanged = 2, .extras = 1, .bytes = page.size()}},
      // Replaced by the rename, never read or written through: the link
      // leads to the very bytes the copy would make.
      {.run = {.name = "LinkAndFifoWhereFilesGo",
               .args = update(),
               .tree = site({link("dst/a.png", "{src}/a.png"), fifo("dst/c.txt")}),
               .out = {copy_line("{src}\\a.png", "{dst}"), copy_line("{src}\\c.txt", "{dst}")},
               .created = {file("dst/a.png", PICTURE, 0644), file("dst/c.txt", "c", 0644)},
               .not_on_windows = LINKS_ON_WINDOWS},
       .summary = UpdateFigures{.replaced = 2, .unchanged = 3, .bytes = PICTURE.size() + 1},
       .complete = true},
      // Nothing outside the destination changes, what the link leads to
      // already as the migration makes it included, and --delete does not
      // reach into it.
      {.run = {.name = "LinkToAFolderOutside",
               .args = {"--update", "--delete", "{src}", "{dst}", "{ins}", "2"},
               .tree = site({folder("outside", 0755), file("outside/p.html", page, 0644),
                             file("outside/q.htm", PLAIN_PAGE_MIGRATED, 0600), file("outside/z.png", "z"),
                             link("dst/b", "{root}/outside")},
                            {"dst/b"}),
               .out = {del("{dst}\\b"), mkdir_line("{dst}\\b"), message(PAGE_CONVERTED, "{src}\\b\\p.html"),
                       message(PAGE_NOT_CONVERTED, "{src}\\b\\q.htm")},
               .created = {folder("dst/b", 0755), file("dst/b/p.html", page, 0644),
                           file("dst/b/q.htm", PLAIN_PAGE_MIGRATED, 0644)},
               .not_on_windows = LINKS_ON_WINDOWS},
       .complete = true},
      {.run = {.name = "LinksToFilesOutside",
               .args = update(),
               .tree = site({file("outside.html", "mine", 0444), file("outside.htm", PLAIN_PAGE_MIGRATED, 0600),
                             link("dst/b/p.html", "{root}/outside.html"), link("dst/b/q.htm", "{root}/outside.htm")}),
               .out = {message(PAGE_CONVERTED, "{src}\\b\\p.html"), message(PAGE_NOT_CONVERTED, "{src}\\b\\q.htm")},
               .created = {file("dst/b/p.html", page, 0644), file("dst/b/q.htm", PLAIN_PAGE_MIGRATED, 0644)},
               .not_on_windows = LINKS_ON_WINDOWS},
       .complete = true},
  };
}

// The first failure ends the run with the migration's message, and the old
// entry stays: the copy after it is neither replaced nor left half made.
std::vector<UpdateCase> failure_cases() {
  return {
      {.run = {.name = "PageWithUnendedBlockKeepsTheOldOne",
               .args = update(),
               .tree = site({file("src/b/p.html", UNENDED_BLOCK, 0644), file("dst/c.txt", "x")}),
               .out = {message(INPUT_PAGE_CONTENT_WRONG, "{src}\\b\\p.html")},
               .status = FAILURE},
       .summary = UpdateFigures{.unchanged = 2}},
      {.run = {.name = "UnreadableSourceKeepsTheOldCopy",
               .args = update(),
               .tree = site({fifo("src/a.png"), file("dst/c.txt", "x")}),
               .out = {message(FILE_COPY_FAILED, "{src}\\a.png")},
               .status = FAILURE,
               .not_on_windows = "Wine makes no FIFO"}},
  };
}

// Each refused before anything is looked at, with nothing changed.
std::vector<UpdateCase> refusal_cases() {
  const auto refused = [](std::string name, std::vector<std::string> args, std::vector<Out> out,
                          std::vector<Node> more = {}) {
    std::vector<Node> tree = site(more);
    return UpdateCase{.run = {.name = std::move(name),
                              .args = std::move(args),
                              .tree = std::move(tree),
                              .out = std::move(out),
                              .status = FAILURE}};
  };
  const auto wrong = [](std::string option) {
    return std::vector<Out>{message(OPTION_WRONG, std::move(option)), message(USAGE_LINE)};
  };
  return {
      refused("DeleteWithoutUpdate", {"--delete", "{src}", "{dst}", "{ins}", "2"}, wrong("--delete"),
              {file("dst/z.png", "z")}),
      refused("DeleteWithVerify", {"--verify", "--delete", "{src}", "{dst}", "{ins}", "2"}, wrong("--delete")),
      refused("UpdateThenCheck", {"--update", "--check", "{src}", "{dst}", "{ins}"}, wrong("--check")),
      refused("CheckThenUpdate", {"--check", "--update", "{src}", "{dst}", "{ins}"}, wrong("--update")),
      refused("UpdateThenVerify", {"--update", "--verify", "{src}", "{dst}", "{ins}"}, wrong("--verify")),
      refused("VerifyThenUpdate", {"--verify", "--update", "{src}", "{dst}", "{ins}"}, wrong("--update")),
      refused("DestinationMissing", update({"{src}", "{root}/nowhere", "{ins}"}),
              {message(FOLDER_ACCESS_FAILED, "{root}/nowhere\\*")}),
      refused("DestinationIsAFile", update({"{src}", "{root}/plain.txt", "{ins}"}),
              {message(FOLDER_ACCESS_FAILED, "{root}/plain.txt\\*")}, {file("plain.txt", "text")}),
      refused("DestinationInsideSource", update({"{src}", "{src}/out", "{ins}"}),
              {message(DESTINATION_INSIDE_SOURCE, "{src}/out")}, {folder("src/out"), file("src/out/old.png", "o")}),
      // --delete would remove either as an extra.
      refused("SourceInsideDestination", {"--update", "--delete", "{dst}/site", "{dst}", "{ins}"},
              {message(SOURCE_INSIDE_DESTINATION, "{dst}/site")}, {file("dst/site/a.png", "a")}),
      refused("InsertFileInsideDestination", {"--update", "--delete", "{src}", "{dst}", "{dst}/menu.txt"},
              {message(INSERT_FILE_INSIDE_DESTINATION, "{dst}/menu.txt")}, {file("dst/menu.txt", OTHER_INSERT)}),
  };
}

std::vector<UpdateCase> update_cases() {
  std::vector<UpdateCase> cases;
  for (const auto& table : {change_cases(), extra_cases(), kind_cases(), failure_cases(), refusal_cases()}) {
    cases.insert(cases.end(), table.begin(), table.end());
  }
  return cases;
}

std::string update_case_name(const ::testing::TestParamInfo<UpdateCase>& info) { return info.param.run.name; }

// Not registered with PAGEMIGRATE_E2E_CASES: a --check in front of an
// update's arguments is refused for the --update, so no failure here is
// one reading shows the same way.
class Update : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(Update, Runs) { run_update_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, Update, ::testing::ValuesIn(update_cases()), update_case_name);

}  // namespace
}  // namespace pagemigrate::e2e
