/*
 * Two tables of end-to-end cases check how a source folder is walked into a destination: one with
 * plain trees, odd names and failures, one with symbolic links. A case gives the tree to start
 * from, the lines the run prints, its exit status and what it leaves under dst. The lines stand in
 * the order of the walk, so a new file in a tree needs its line at the place where its name sorts.
 * Where a message stops the run, it comes last, and the files listed as created are those made up
 * to that point. Two macro calls at the end take the tables.
 */
#include <string>

#include "tests/e2e/e2e_cases.h"

namespace pagemigrate::e2e {
namespace {

using enum MessageId;

// A page with a block, one without, a subfolder of pictures, an empty
// subfolder and a hidden file.
std::vector<Node> small_site() {
  // The nodes are listed out of byte order, so the expected output cannot come from the order in
  // which they are made. The GIF content holds CR LF and a 0x1A byte, and small_site_migrated()
  // expects the same bytes back: a copy that changed line ends, or took 0x1A for the end of the
  // text, would fail here.
  return base_tree({file("src/plain.htm", PLAIN_PAGE), file("src/pics/b.gif", "GIF89a\r\n\x1a"),
                    file("src/index.html", PAGE), folder("src/empty"), file("src/pics/a.png", PICTURE),
                    file("src/.hidden", "secret\n")});
}

// One line for each of the seven entries, the pics folder counted though small_site() only implies
// it through its two files. The names at the top sort by their bytes: "." is 0x2E, then "e", "i"
// and "p", and "pics" comes before "plain.htm" because "i" is less than "l". A folder's line comes
// first and its contents follow at once, before the next name beside it.
std::vector<Out> small_site_output() {
  // A copy line names the source file and the folder it goes to, without repeating the file name,
  // while a page's line names just the source page. That is why the pictures have "{dst}\\pics" as
  // their second part. The empty folder still gets a line, as it is made too.
  return {copy_line("{src}\\.hidden", "{dst}"),           mkdir_line("{dst}\\empty"),
          message(PAGE_CONVERTED, "{src}\\index.html"),   mkdir_line("{dst}\\pics"),
          copy_line("{src}\\pics\\a.png", "{dst}\\pics"), copy_line("{src}\\pics\\b.gif", "{dst}\\pics"),
          message(PAGE_NOT_CONVERTED, "{src}\\plain.htm")};
}

// What both small-site cases must find under dst, whether or not the output could be written. The
// 2 given to converted_page() goes with the "2" those cases pass as their fourth argument. Cases
// here that leave .args out expect converted_page(0), so a change to that argument needs the same
// change here.
std::vector<Node> small_site_migrated() {
  // dst/pics has a node of its own, although small_site() never lists src/pics: a folder the run
  // makes is an entry in the result, not something implied by its files. Even the page without a
  // block is not expected byte for byte, but as PLAIN_PAGE_MIGRATED.
  return {file("dst/.hidden", "secret\n"),           folder("dst/empty"),
          file("dst/index.html", converted_page(2)), folder("dst/pics"),
          file("dst/pics/a.png", PICTURE),           file("dst/pics/b.gif", "GIF89a\r\n\x1a"),
          file("dst/plain.htm", PLAIN_PAGE_MIGRATED)};
}

// Given by the three cases with a backslash inside a name. On POSIX it is an ordinary byte in a
// name, but the tool prints paths with backslashes between their parts, so the file "a\\b.png"
// would show as "{src}\\a\\b.png", just like b.png in a folder a. The cases expect the run to stop
// at such a name, be it a file, a folder or a page.
constexpr std::string_view BACKSLASH_IS_A_SEPARATOR =
    "a backslash is always a separator on Windows; the 0x5C trail-byte cases stand in";
// Given by the two cases whose link leads to dst/a, a folder below the destination.
// LinkToDestination, whose link leads to the destination itself, and the four cycle cases give no
// such reason, so they are expected to hold on Windows as well.
constexpr std::string_view FOLDER_LINK_SEEN_AS_FOLDER =
    "Wine shows a symbolic link as a plain folder, not as a reparse point, so it is not known as a link";

// Sorting is by name within one folder, not by whole path. In EntriesInByteOrder the folder "a"
// comes before "a.png", being its prefix, so a/z.png is copied first; sorted as whole paths,
// "a.png" would lead, since "." (0x2E) is less than "/" (0x2F). Failures differ in what they
// leave. A refused name or copy line leaves nothing of its own, while a page that fails midway
// keeps what was written: "<HTML>" alone when the insert file cannot be opened, and the inserted
// lines too when the block never ends.
std::vector<Case> walk_cases() {
  // 235 bytes, which fits the 255 that common file systems allow for one name. Inside long_folder
  // the path is 250 + 1 + 235 = 486 bytes even before the source folder is added, far past the 256
  // of a copy line, and the page must still be converted.
  const std::string long_page = std::string(230, 'p') + ".html";
  // With a separator and a destination path of 6 bytes or more, the folder's line has at least 250
  // + 1 + 6 = 257 bytes. It is expected all the same, and the walk goes on into the folder.
  const std::string long_folder(250, 'f');
  // 1 + 250 + 4 = 255 bytes, the longest name common file systems take. "COPY " and this name
  // alone make 260 bytes, so the line is past 256 wherever the temporary folder lies. It sorts
  // between a.png and c.png: the first is copied, the last is never reached. The file itself is
  // not among those created, so the length has to be checked before the copy is made.
  const std::string too_long_copy = "b" + std::string(250, 'b') + ".png";
  return {
      {.name = "SmallSite",
       .args = {"{src}", "{dst}", "{ins}", "2"},
       .tree = small_site(),
       .out = small_site_output(),
       .created = small_site_migrated()},
      // The migration is done, but a log that could not be written fails it.
      {.name = "StandardOutputUnwritable",
       .args = {"{src}", "{dst}", "{ins}", "2"},
       .tree = small_site(),
       .status = FAILURE,
       .created = small_site_migrated(),
       .stdout_to_full_device = true},

      // Byte order, not the order of making nor of the letters: upper case
      // first, high bytes last, and a folder is walked where it sorts.
      {.name = "EntriesInByteOrder",
       .tree = base_tree({file("src/b.png", "b"), file("src/~t.png", "~"), file("src/B.png", "B"),
                          file("src/\x82\xa0.png", "sjis"), file("src/a/z.png", "z"), file("src/a.png", "a"),
                          file("src/_u.png", "_")}),
       .out = {copy_line("{src}\\B.png", "{dst}"), copy_line("{src}\\_u.png", "{dst}"), mkdir_line("{dst}\\a"),
               copy_line("{src}\\a\\z.png", "{dst}\\a"), copy_line("{src}\\a.png", "{dst}"),
               copy_line("{src}\\b.png", "{dst}"), copy_line("{src}\\~t.png", "{dst}"),
               copy_line("{src}\\\x82\xa0.png", "{dst}")},
       .created = {file("dst/B.png", "B"), file("dst/_u.png", "_"), folder("dst/a"), file("dst/a/z.png", "z"),
                   file("dst/a.png", "a"), file("dst/b.png", "b"), file("dst/~t.png", "~"),
                   file("dst/\x82\xa0.png", "sjis")},
       .not_on_windows = "B.png and b.png are one name on Windows; the Windows cases sort names of their own"},

      // Only a file whose name ends in ".htm" or ".html", in that case, is a page.
      {.name = "PageNames",
       .tree = base_tree({file("src/.htm", PLAIN_PAGE), file("src/INDEX.HTM", PAGE), file("src/a.htm", PAGE),
                          file("src/b.html", PAGE), file("src/c.HTML", PAGE), file("src/d.htmlx", PAGE),
                          file("src/e.htm.bak", PAGE), file("src/f.shtml", PAGE), file("src/old.html/g.png", "g"),
                          folder("src/site.htm")}),
       .out = {message(PAGE_NOT_CONVERTED, "{src}\\.htm"), copy_line("{src}\\INDEX.HTM", "{dst}"),
               message(PAGE_CONVERTED, "{src}\\a.htm"), message(PAGE_CONVERTED, "{src}\\b.html"),
               copy_line("{src}\\c.HTML", "{dst}"), copy_line("{src}\\d.htmlx", "{dst}"),
               copy_line("{src}\\e.htm.bak", "{dst}"), copy_line("{src}\\f.shtml", "{dst}"),
               mkdir_line("{dst}\\old.html"), copy_line("{src}\\old.html\\g.png", "{dst}\\old.html"),
               mkdir_line("{dst}\\site.htm")},
       .created = {file("dst/.htm", PLAIN_PAGE_MIGRATED), file("dst/INDEX.HTM", PAGE),
                   file("dst/a.htm", converted_page(0)), file("dst/b.html", converted_page(0)),
                   file("dst/c.HTML", PAGE), file("dst/d.htmlx", PAGE), file("dst/e.htm.bak", PAGE),
                   file("dst/f.shtml", PAGE), folder("dst/old.html"), file("dst/old.html/g.png", "g"),
                   folder("dst/site.htm")}},

      // Names reach the output and the disk as they are: nothing in them is a
      // format, a shell word or text to decode. An LF still goes out as CR LF.
      {.name = "OddNamesKeptByteForByte",
       .tree =
           base_tree({file("src/with space.png", "1"), file("src/100%s.png", "2"), file("src/%d%n%x.png", "3"),
                      file("src/a&b;c|d.png", "4"), file("src/q'\"`$(x).png", "5"), file("src/line\nbreak.png", "6"),
                      file("src/\xff\xfe.png", "7"), file("src/\x83\x65\x83\x58\x83\x67.png", "8"),
                      file("src/%s.html", PAGE), file("src/my page.htm", PAGE),
                      file("src/\x83\x65\x83\x58\x83\x67.html", PAGE), file("src/my folder/x y.png", "9")}),
       .out = {copy_line("{src}\\%d%n%x.png", "{dst}"), message(PAGE_CONVERTED, "{src}\\%s.html"),
               copy_line("{src}\\100%s.png", "{dst}"), copy_line("{src}\\a&b;c|d.png", "{dst}"),
               copy_line("{src}\\line\nbreak.png", "{dst}"), mkdir_line("{dst}\\my folder"),
               copy_line("{src}\\my folder\\x y.png", "{dst}\\my folder"),
               message(PAGE_CONVERTED, "{src}\\my page.htm"), copy_line("{src}\\q'\"`$(x).png", "{dst}"),
               copy_line("{src}\\with space.png", "{dst}"),
               message(PAGE_CONVERTED, "{src}\\\x83\x65\x83\x58\x83\x67.html"),
               copy_line("{src}\\\x83\x65\x83\x58\x83\x67.png", "{dst}"), copy_line("{src}\\\xff\xfe.png", "{dst}")},
       .created = {file("dst/%d%n%x.png", "3"), file("dst/%s.html", converted_page(0)), file("dst/100%s.png", "2"),
                   file("dst/a&b;c|d.png", "4"), file("dst/line\nbreak.png", "6"), folder("dst/my folder"),
                   file("dst/my folder/x y.png", "9"), file("dst/my page.htm", converted_page(0)),
                   file("dst/q'\"`$(x).png", "5"), file("dst/with space.png", "1"),
                   file("dst/\x83\x65\x83\x58\x83\x67.html", converted_page(0)),
                   file("dst/\x83\x65\x83\x58\x83\x67.png", "8"), file("dst/\xff\xfe.png", "7")},
       .not_on_windows = "Windows names cannot hold | \" or a line feed, nor bytes that are not Shift_JIS"},

      {.name = "PermissionBitsKept",
       .tree = base_tree({file("src/run.sh", "#!/bin/sh\n", 0755), file("src/secret.txt", "s", 0600),
                          file("src/readonly.txt", "r", 0444), file("src/group.dat", "g", 0640)}),
       .out = {copy_line("{src}\\group.dat", "{dst}"), copy_line("{src}\\readonly.txt", "{dst}"),
               copy_line("{src}\\run.sh", "{dst}"), copy_line("{src}\\secret.txt", "{dst}")},
       .created = {file("dst/group.dat", "g", 0640), file("dst/readonly.txt", "r", 0444),
                   file("dst/run.sh", "#!/bin/sh\n", 0755), file("dst/secret.txt", "s", 0600)},
       .not_on_windows = NO_PERMISSION_BITS_ON_WINDOWS},

      // The length limit is for copy lines only.
      {.name = "LongPageAndFolderNames",
       .tree = base_tree({file("src/" + long_page, PAGE), file("src/" + long_folder + "/" + long_page, PAGE)}),
       .out = {mkdir_line("{dst}\\" + long_folder), message(PAGE_CONVERTED, "{src}\\" + long_folder + "\\" + long_page),
               message(PAGE_CONVERTED, "{src}\\" + long_page)},
       .created = {folder("dst/" + long_folder), file("dst/" + long_folder + "/" + long_page, converted_page(0)),
                   file("dst/" + long_page, converted_page(0))},
       .not_on_windows =
           "these paths pass the 259 characters of a Windows path; see the Windows case PagePathPastTheLimit"},
      {.name = "CopyLineTooLongStopsRun",
       .tree = base_tree({file("src/a.png", "a"), file("src/" + too_long_copy, "b"), file("src/c.png", "c")}),
       .out = {copy_line("{src}\\a.png", "{dst}"), message(FILE_PATH_TOO_LONG, "{src}\\" + too_long_copy)},
       .status = FAILURE,
       .created = {file("dst/a.png", "a")}},

      {.name = "BackslashInFileName",
       .tree = base_tree({file("src/a.png", "a"), file("src/a\\b.png", "ab"), file("src/z.png", "z")}),
       .out = {copy_line("{src}\\a.png", "{dst}"), message(NAME_HAS_BACKSLASH, "{src}\\a\\b.png")},
       .status = FAILURE,
       .created = {file("dst/a.png", "a")},
       .not_on_windows = BACKSLASH_IS_A_SEPARATOR},
      {.name = "BackslashInFolderName",
       .tree = base_tree({file("src/x\\y/in.png", "in")}),
       .out = {message(NAME_HAS_BACKSLASH, "{src}\\x\\y")},
       .status = FAILURE,
       .not_on_windows = BACKSLASH_IS_A_SEPARATOR},
      {.name = "BackslashInPageName",
       .tree = base_tree({file("src/sub/p\\q.html", PAGE)}),
       .out = {mkdir_line("{dst}\\sub"), message(NAME_HAS_BACKSLASH, "{src}\\sub\\p\\q.html")},
       .status = FAILURE,
       .created = {folder("dst/sub")},
       .not_on_windows = BACKSLASH_IS_A_SEPARATOR},

      // Pages without a block never need the insert file.
      {.name = "InsertFileMissingButUnused",
       .args = {"{src}", "{dst}", "{root}/missing.txt"},
       .tree = base_tree({file("src/a.htm", PLAIN_PAGE), file("src/b.png", "b")}),
       .out = {message(PAGE_NOT_CONVERTED, "{src}\\a.htm"), copy_line("{src}\\b.png", "{dst}")},
       .created = {file("dst/a.htm", PLAIN_PAGE_MIGRATED), file("dst/b.png", "b")}},
      // The page that needs it stops the run where the insert was due.
      {.name = "InsertFileMissing",
       .args = {"{src}", "{dst}", "{root}/missing.txt"},
       .tree = base_tree(
           {file("src/a.htm", PLAIN_PAGE), file("src/b.html", PAGE), file("src/c.png", "c"), file("src/d.html", PAGE)}),
       .out = {message(PAGE_NOT_CONVERTED, "{src}\\a.htm"), message(INSERT_FILE_OPEN_FAILED, "{root}/missing.txt")},
       .status = FAILURE,
       .created = {file("dst/a.htm", PLAIN_PAGE_MIGRATED), file("dst/b.html", "<HTML>\r\n")}},
      {.name = "BlockNeverEnds",
       .tree = base_tree({file("src/p.html", "<HTML>\n<!--PELMAR start-->\n<P>old</P>\n"), file("src/q.png", "q")}),
       .out = {message(INPUT_PAGE_CONTENT_WRONG, "{src}\\p.html")},
       .status = FAILURE,
       .created = {file("dst/p.html", "<HTML>\r\n<P>new menu</P>\r\n<P>second</P>\r\n")}},
  };
}

// A relative target counts from the folder that holds the link: "../.." in src/a/b leads to src. A
// cycle is a link to a folder still being walked. In CycleThroughFolderOutside, src/l may be
// entered, and the run stops at back, which returns to src; a link to a sibling already finished
// is walked again. A cycle message names the link, but one for a link into the destination names
// {dst}. That check cannot rely on the target being there: in
// FileLinkIntoDestinationFolderNotMadeYet, a.png sorts before z, so dst/z is not yet made.
std::vector<Case> link_cases() {
  return {
      {.name = "LinkedFolderWalked",
       .tree = base_tree({file("elsewhere/pics/a.png", PICTURE), link("src/pics", "../elsewhere/pics")}),
       .out = {mkdir_line("{dst}\\pics"), copy_line("{src}\\pics\\a.png", "{dst}\\pics")},
       .created = {folder("dst/pics"), file("dst/pics/a.png", PICTURE)}},
      // The name decides what is done, the target what is read.
      {.name = "LinkedFilesTakeTargetContent",
       .tree =
           base_tree({file("elsewhere/real.png", PICTURE), file("elsewhere/real.html", PAGE),
                      link("src/copy.png", "{root}/elsewhere/real.png"),
                      link("src/page.html", "../elsewhere/real.html"), link("src/pic.png", "../elsewhere/real.html")}),
       .out = {copy_line("{src}\\copy.png", "{dst}"), message(PAGE_CONVERTED, "{src}\\page.html"),
               copy_line("{src}\\pic.png", "{dst}")},
       .created = {file("dst/copy.png", PICTURE), file("dst/page.html", converted_page(0)), file("dst/pic.png", PAGE)}},
      // Reaching one folder twice side by side is no cycle.
      {.name = "LinkToSiblingFolderWalkedTwice",
       .tree = base_tree({file("src/a/x.png", "x"), link("src/b", "a")}),
       .out = {mkdir_line("{dst}\\a"), copy_line("{src}\\a\\x.png", "{dst}\\a"), mkdir_line("{dst}\\b"),
               copy_line("{src}\\b\\x.png", "{dst}\\b")},
       .created = {folder("dst/a"), file("dst/a/x.png", "x"), folder("dst/b"), file("dst/b/x.png", "x")}},

      {.name = "CycleToSource",
       .tree =
           base_tree({folder("src/a"), link("src/a/loop", "{src}"), file("src/a/z.png", "z"), file("src/b.png", "b")}),
       .out = {mkdir_line("{dst}\\a"), message(FOLDER_CYCLE, "{src}\\a\\loop")},
       .status = FAILURE,
       .created = {folder("dst/a")}},
      {.name = "CycleToOwnFolder",
       .tree = base_tree({folder("src/a"), link("src/a/self", ".")}),
       .out = {mkdir_line("{dst}\\a"), message(FOLDER_CYCLE, "{src}\\a\\self")},
       .status = FAILURE,
       .created = {folder("dst/a")}},
      {.name = "CycleToGrandparent",
       .tree = base_tree({folder("src/a/b"), link("src/a/b/up", "../..")}),
       .out = {mkdir_line("{dst}\\a"), mkdir_line("{dst}\\a\\b"), message(FOLDER_CYCLE, "{src}\\a\\b\\up")},
       .status = FAILURE,
       .created = {folder("dst/a"), folder("dst/a/b")}},
      {.name = "CycleThroughFolderOutside",
       .tree = base_tree({folder("outside"), link("outside/back", "../src"), link("src/l", "{root}/outside")}),
       .out = {mkdir_line("{dst}\\l"), message(FOLDER_CYCLE, "{src}\\l\\back")},
       .status = FAILURE,
       .created = {folder("dst/l")}},

      {.name = "LinkToDestination",
       .tree = base_tree({file("src/a.png", "a"), link("src/out", "{dst}"), file("src/z.png", "z")}),
       .out = {copy_line("{src}\\a.png", "{dst}"), message(DESTINATION_INSIDE_SOURCE, "{dst}")},
       .status = FAILURE,
       .created = {file("dst/a.png", "a")}},
      // A file read there may be one the run is writing, or is yet to write.
      {.name = "FileLinkIntoDestination",
       .tree = base_tree({file("src/a.png", "a"), link("src/b.png", "{dst}/a.png"), file("src/c.png", "c")}),
       .out = {copy_line("{src}\\a.png", "{dst}"), message(DESTINATION_INSIDE_SOURCE, "{dst}")},
       .status = FAILURE,
       .created = {file("dst/a.png", "a")},
       .not_on_windows = "Wine shows a symbolic link to a file as a plain file, so it is not known as a link"},
      {.name = "PageLinkedToItsOwnOutput",
       .tree = base_tree({link("src/p.html", "../dst/p.html")}),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{dst}")},
       .status = FAILURE,
       .not_on_windows = WINE_DROPS_DANGLING_LINKS},
      {.name = "FileLinkIntoDestinationFolderNotMadeYet",
       .tree = base_tree({link("src/a.png", "{dst}/z/a.png"), file("src/z/a.png", "a")}),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{dst}")},
       .status = FAILURE,
       .not_on_windows = WINE_DROPS_DANGLING_LINKS},
      // dst/a exists only once the walk has made it, before src/z is listed.
      {.name = "LinkIntoDestination",
       .tree = base_tree({file("src/a/x.png", "x"), link("src/z/b", "{dst}/a"), file("src/z/c.png", "c")}),
       .out = {mkdir_line("{dst}\\a"), copy_line("{src}\\a\\x.png", "{dst}\\a"), mkdir_line("{dst}\\z"),
               message(DESTINATION_INSIDE_SOURCE, "{dst}")},
       .status = FAILURE,
       .created = {folder("dst/a"), file("dst/a/x.png", "x"), folder("dst/z")},
       .not_on_windows = FOLDER_LINK_SEEN_AS_FOLDER},
      // Here the link's folder was listed while dst/a did not exist yet; by the
      // time the link is handled it leads into the destination all the same.
      {.name = "LinkIntoDestinationMadeInSameFolder",
       .tree = base_tree({file("src/a/x.png", "x"), link("src/b", "{dst}/a"), file("src/c.png", "c")}),
       .out = {mkdir_line("{dst}\\a"), copy_line("{src}\\a\\x.png", "{dst}\\a"),
               message(DESTINATION_INSIDE_SOURCE, "{dst}")},
       .status = FAILURE,
       .created = {folder("dst/a"), file("dst/a/x.png", "x")},
       .not_on_windows = FOLDER_LINK_SEEN_AS_FOLDER},
  };
}

PAGEMIGRATE_E2E_CASES(Walk, walk_cases());
PAGEMIGRATE_E2E_CASES(Links, link_cases());

}  // namespace
}  // namespace pagemigrate::e2e
