/*
 * Two tables of awkward migrations: source trees with odd folder names or links that loop, and
 * destinations that run out of inodes while space remains. For the odd names, the source tree, the
 * log and the resulting tree are all derived from one list, so a name added there reaches all
 * three.
 */
#include <string>

#include "tests/e2e/e2e_cases.h"

namespace pagemigrate::e2e {
namespace {

using enum MessageId;

// Folders whose names are no text, a format, a shell word or a line break,
// each holding a copy and a page.
std::vector<Node> odd_folders(const std::vector<std::string>& names, std::string_view top) {
  std::vector<Node> nodes;
  for (const std::string& name : names) {
    nodes.push_back(file(std::string(top) + "/" + name + "/a.png", "a"));
    // For any top but "src" the page is the migrated one, so the same function describes both the
    // input and the result.
    nodes.push_back(file(std::string(top) + "/" + name + "/p.html", top == "src" ? PAGE : converted_page(0)));
  }
  return nodes;
}

std::vector<Out> odd_folders_output(const std::vector<std::string>& names) {
  std::vector<Out> out;
  for (const std::string& name : names) {
    // Within a folder the order is fixed: the folder's line, the copy, then the page, as a.png
    // sorts before p.html.
    out.push_back(mkdir_line("{dst}\\" + name));
    out.push_back(copy_line("{src}\\" + name + "\\a.png", "{dst}\\" + name));
    out.push_back(message(PAGE_CONVERTED, "{src}\\" + name + "\\p.html"));
  }
  return out;
}

std::vector<Node> with_folders(std::vector<Node> nodes, const std::vector<std::string>& names) {
  // Created must name new folders as well as files, and odd_folders lists only the files.
  for (const std::string& name : names) nodes.push_back(folder("dst/" + name));
  return nodes;
}

// Bytes compare as unsigned: "a b" precedes "a&b;c" because 0x20 is below 0x26, and the names
// starting with 0x83 and 0xff come last. A new name must go in its sorted place, since the log is
// compared in order.
std::vector<Case> hostile_tree_cases() {
  // In byte order, as the walk takes them.
  const std::vector<std::string> odd = {"\"q'", "%s%n", "a b", "a&b;c", "line\nbreak", "\x83\x65", "\xff\xfe"};
  // The looping insert file is refused before any page is begun, so that case expects no
  // dst/p.html at all.
  return {
      {.name = "OddFolderNames",
       .tree = base_tree(odd_folders(odd, "src")),
       .out = odd_folders_output(odd),
       .created = with_folders(odd_folders(odd, "dst"), odd)},

      // A link that leads to itself, or round through another, is no file.
      {.name = "LinkLoopCopied",
       .tree = base_tree({link("src/a.png", "b.png"), link("src/b.png", "a.png"), file("src/c.png", "c")}),
       .out = {copy_line("{src}\\a.png", "{dst}"), message(FILE_COPY_FAILED, "{src}\\a.png")},
       .status = FAILURE,
       .not_on_windows = "Wine leaves a symbolic link that resolves to nothing out of the listing"},
      {.name = "LinkLoopPage",
       .tree = base_tree({link("src/a.html", "a.html"), file("src/c.png", "c")}),
       .out = {message(INPUT_PAGE_OPEN_FAILED, "{src}\\a.html")},
       .status = FAILURE,
       .not_on_windows = "Wine leaves a symbolic link that resolves to nothing out of the listing"},
      // Where it leads cannot be told, so it is refused before the walk.
      {.name = "LinkLoopInsertFile",
       .args = {"{src}", "{dst}", "{root}/loop.txt"},
       .tree = base_tree({link("loop.txt", "loop.txt"), file("src/p.html", PAGE)}),
       .out = {message(INSERT_FILE_INSIDE_DESTINATION, "{root}/loop.txt")},
       .status = FAILURE},
  };
}

// A tmpfs with nr_inodes=N holds its own root and N-1 entries more.
std::vector<Case> inode_shortage_cases() {
  // The 1m size leaves ample room, so only inodes run out. With nr_inodes=4 three entries fit:
  // dst/a, dst/a/x.png and dst/b; dst/c is logged, then fails. With 3, two copies fit and the
  // third fails without leaving a file. With 2, a.png takes the only entry and the page cannot be
  // opened.
  return {
      {.name = "NoInodeForFolder",
       .tree = base_tree({file("src/a/x.png", "x"), folder("src/b"), file("src/c/z.png", "z")}),
       .out = {mkdir_line("{dst}\\a"), copy_line("{src}\\a\\x.png", "{dst}\\a"), mkdir_line("{dst}\\b"),
               mkdir_line("{dst}\\c"), message(FOLDER_MAKING_FAILED, "{dst}\\c")},
       .status = FAILURE,
       .created = {folder("dst/a"), file("dst/a/x.png", "x"), folder("dst/b")},
       .destination_tmpfs = "size=1m,nr_inodes=4"},
      {.name = "NoInodeForCopy",
       .tree = base_tree({file("src/a.png", "a"), file("src/b.png", "b"), file("src/c.png", "c")}),
       .out = {copy_line("{src}\\a.png", "{dst}"), copy_line("{src}\\b.png", "{dst}"),
               copy_line("{src}\\c.png", "{dst}"), message(FILE_COPY_FAILED, "{src}\\c.png")},
       .status = FAILURE,
       .created = {file("dst/a.png", "a"), file("dst/b.png", "b")},
       .destination_tmpfs = "size=1m,nr_inodes=3"},
      {.name = "NoInodeForPage",
       .tree = base_tree({file("src/a.png", "a"), file("src/b.html", PAGE), file("src/c.png", "c")}),
       .out = {copy_line("{src}\\a.png", "{dst}"), message(OUTPUT_PAGE_OPEN_FAILED, "{dst}\\b.html")},
       .status = FAILURE,
       .created = {file("dst/a.png", "a")},
       .destination_tmpfs = "size=1m,nr_inodes=2"},
  };
}

PAGEMIGRATE_E2E_CASES(HostileTrees, hostile_tree_cases());
// Every case here mounts a tmpfs on {dst}, which needs root; elsewhere run_case skips them, so a
// passing run without root says nothing about inode shortage.
PAGEMIGRATE_E2E_CASES(InodeShortage, inode_shortage_cases());

}  // namespace
}  // namespace pagemigrate::e2e
