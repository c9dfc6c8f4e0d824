/*
 * Builds three tables of end-to-end cases that pin how the migration tool takes its command line:
 * what it refuses and in which order, which spellings of a folder or insert file it accepts, and
 * how it reads the fourth argument. A row gives the arguments, the tree laid out beforehand, the
 * expected output, the exit status and the nodes the run adds. Names in braces such as {src} stand
 * for paths of the case's own tree, in arguments and expected output alike. The tables are handed
 * by suite name to PAGEMIGRATE_E2E_CASES at the end.
 */
#include <string>

#include "tests/e2e/e2e_cases.h"

namespace pagemigrate::e2e {

// Expected bytes of PAGE after a run with the base tree's insert file: the two menu lines come
// from that file and land above the body line, and every line ends in CRLF. It stands outside the
// unnamed namespace because the summary cases call it as well; made internal, it could not be
// linked from there. The exact length matters, not just the text: converted_page(0) is 93 bytes
// long, and the summary cases add up such sizes.
std::string converted_page(int line_breaks) {
  std::string page = "<HTML>\r\n<P>new menu</P>\r\n<P>second</P>\r\n<BODY bgcolor=white>\r\n";
  // The breaks go between the body line and the page's own text, 6 bytes apiece, so a count of 3
  // gives 93 + 18 = 111 bytes. A negative count adds nothing and would look like a plain
  // conversion, so callers must sort out refused counts first.
  for (int i = 0; i < line_breaks; ++i) page += "<BR>\r\n";
  return page + "<P>text</P>\r\n</BODY>\r\n</HTML>\r\n";
}

namespace {

// Start-up refusals leave the tree exactly as it was: no case below lists
// anything created unless the run went on to walk.
std::vector<Case> startup_cases() {
  using enum MessageId;
  // The picture is something a run would copy: a refusal that came only after the walk had begun
  // would leave dst/a.png, which the refused rows do not list in .created. The rows take copies of
  // this tree and share no state.
  const std::vector<Node> with_picture = base_tree({file("src/a.png", PICTURE)});
  // Rows with two faults pin the order of the checks: number of arguments, empty arguments, blanks
  // in the source and then the destination, access to the destination and its emptiness, the
  // fourth argument, and then a destination inside the source. Moving a check in the tool changes
  // the message such a row gets: {src}/out with "-1" has the last two faults and must report the
  // count. Arguments after the fourth are ignored, so "-1" is harmless as the sixth. A row that
  // leaves out .args or .status takes the default of Case.
  return {
      {.name = "NoArguments",
       .args = {},
       .tree = base_tree(),
       .out = {message(ARGUMENT_COUNT_WRONG)},
       .status = FAILURE},
      {.name = "OnlySource",
       .args = {"{src}"},
       .tree = base_tree(),
       .out = {message(ARGUMENT_COUNT_WRONG)},
       .status = FAILURE},
      {.name = "NoInsertFile",
       .args = {"{src}", "{dst}"},
       .tree = with_picture,
       .out = {message(ARGUMENT_COUNT_WRONG)},
       .status = FAILURE},
      // The count is checked before anything in the arguments is looked at.
      {.name = "ArgumentCountBeforeBlank",
       .args = {"{root}/my src", "{dst}"},
       .tree = base_tree(),
       .out = {message(ARGUMENT_COUNT_WRONG)},
       .status = FAILURE},
      {.name = "ArgumentCountBeforeEmptyArguments",
       .args = {"", ""},
       .tree = base_tree(),
       .out = {message(ARGUMENT_COUNT_WRONG)},
       .status = FAILURE},

      // An unset variable in a script: "" would name the root, and the run
      // would migrate the whole file system.
      {.name = "SourceNotGiven",
       .args = {"", "{dst}", "{ins}"},
       .tree = with_picture,
       .out = {message(SOURCE_NOT_GIVEN)},
       .status = FAILURE},
      {.name = "DestinationNotGiven",
       .args = {"{src}", "", "{ins}"},
       .tree = with_picture,
       .out = {message(DESTINATION_NOT_GIVEN)},
       .status = FAILURE},
      {.name = "InsertFileNotGiven",
       .args = {"{src}", "{dst}", ""},
       .tree = base_tree({file("src/a.png", PICTURE), file("src/p.html", PAGE)}),
       .out = {message(INSERT_FILE_NOT_GIVEN)},
       .status = FAILURE},
      {.name = "NoneGivenSourceFirst",
       .args = {"", "", ""},
       .tree = base_tree(),
       .out = {message(SOURCE_NOT_GIVEN)},
       .status = FAILURE},
      {.name = "DestinationNotGivenBeforeInsertFile",
       .args = {"{src}", "", ""},
       .tree = base_tree(),
       .out = {message(DESTINATION_NOT_GIVEN)},
       .status = FAILURE},
      // Every argument is looked at for emptiness before any for a blank.
      {.name = "InsertFileNotGivenBeforeBlankInSource",
       .args = {"{root}/my src", "{root}/my dst", ""},
       .tree = base_tree({folder("my src"), folder("my dst")}),
       .out = {message(INSERT_FILE_NOT_GIVEN)},
       .status = FAILURE},
      {.name = "BlankAloneIsGiven",
       .args = {" ", "{dst}", "{ins}"},
       .tree = base_tree(),
       .out = {message(SOURCE_NAME_HAS_BLANK)},
       .status = FAILURE},
      // The root holds every destination.
      {.name = "RootAsSource",
       .args = {"/", "{dst}", "{ins}"},
       .tree = base_tree(),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{dst}")},
       .status = FAILURE,
       .not_on_windows =
           "\\ alone gives the listing pattern \\\\*, a network path; see the Windows case DriveAloneIsItsRoot"},

      {.name = "ExtraArgumentsIgnored",
       .args = {"{src}", "{dst}", "{ins}", "0", "extra", "-1"},
       .tree = with_picture,
       .out = {copy_line("{src}\\a.png", "{dst}")},
       .created = {file("dst/a.png", PICTURE)}},

      // The source exists, so only the blank can be refused.
      {.name = "BlankInSource",
       .args = {"{root}/my src", "{dst}", "{ins}"},
       .tree = base_tree({file("my src/a.png", PICTURE)}),
       .out = {message(SOURCE_NAME_HAS_BLANK)},
       .status = FAILURE},
      {.name = "BlankAtEndOfSource",
       .args = {"{src} ", "{dst}", "{ins}"},
       .tree = with_picture,
       .out = {message(SOURCE_NAME_HAS_BLANK)},
       .status = FAILURE},
      {.name = "BlankInDestination",
       .args = {"{src}", "{root}/my dst", "{ins}"},
       .tree = base_tree({file("src/a.png", PICTURE), folder("my dst")}),
       .out = {message(DESTINATION_NAME_HAS_BLANK)},
       .status = FAILURE},
      {.name = "BlankInBothNamesSourceFirst",
       .args = {"{root}/my src", "{root}/my dst", "{ins}"},
       .tree = base_tree({folder("my src"), folder("my dst")}),
       .out = {message(SOURCE_NAME_HAS_BLANK)},
       .status = FAILURE},
      // Only the space counts as a blank.
      {.name = "TabInNamesAllowed",
       .args = {"{root}/tab\tsrc", "{root}/tab\tdst", "{ins}"},
       .tree = base_tree({file("tab\tsrc/a.png", PICTURE), folder("tab\tdst")}),
       .out = {copy_line("{root}/tab\tsrc\\a.png", "{root}/tab\tdst")},
       .created = {file("tab\tdst/a.png", PICTURE)},
       .not_on_windows = "Windows names cannot hold a tab"},
      {.name = "BlankInDestinationBeforeItsAbsence",
       .args = {"{src}", "{root}/no such", "{ins}"},
       .tree = base_tree(),
       .out = {message(DESTINATION_NAME_HAS_BLANK)},
       .status = FAILURE},
      // A blank in the insert file's name is no concern of the start-up.
      {.name = "BlankInInsertFileAllowed",
       .args = {"{src}", "{dst}", "{root}/my insert.txt"},
       .tree = base_tree({file("my insert.txt", "<P>mine</P>\n"), file("src/p.html", PAGE)}),
       .out = {message(PAGE_CONVERTED, "{src}\\p.html")},
       .created = {file("dst/p.html",
                        "<HTML>\r\n<P>mine</P>\r\n<BODY bgcolor=white>\r\n<P>text</P>\r\n</BODY>\r\n</HTML>\r\n")}},

      {.name = "DestinationMissing",
       .args = {"{src}", "{root}/nowhere", "{ins}"},
       .tree = with_picture,
       .out = {message(FOLDER_ACCESS_FAILED, "{root}/nowhere\\*")},
       .status = FAILURE},
      {.name = "DestinationIsFile",
       .args = {"{src}", "{root}/plain.txt", "{ins}"},
       .tree = base_tree({file("src/a.png", PICTURE), file("plain.txt", "text")}),
       .out = {message(FOLDER_ACCESS_FAILED, "{root}/plain.txt\\*")},
       .status = FAILURE},
      {.name = "DestinationHoldsHiddenFile",
       .tree = base_tree({file("src/a.png", PICTURE), file("dst/.keep", "")}),
       .out = {message(DESTINATION_NOT_EMPTY, "{dst}\\*")},
       .status = FAILURE},
      {.name = "DestinationHoldsEmptyFolder",
       .tree = base_tree({file("src/a.png", PICTURE), folder("dst/old")}),
       .out = {message(DESTINATION_NOT_EMPTY, "{dst}\\*")},
       .status = FAILURE},
      {.name = "DestinationHoldsDanglingLink",
       .tree = base_tree({file("src/a.png", PICTURE), link("dst/gone", "{root}/gone")}),
       .out = {message(DESTINATION_NOT_EMPTY, "{dst}\\*")},
       .status = FAILURE,
       .not_on_windows = WINE_DROPS_DANGLING_LINKS},
      // The destination is looked at before the count is read.
      {.name = "DestinationNotEmptyBeforeBadCount",
       .args = {"{src}", "{dst}", "{ins}", "-1"},
       .tree = base_tree({file("dst/.keep", "")}),
       .out = {message(DESTINATION_NOT_EMPTY, "{dst}\\*")},
       .status = FAILURE},
      {.name = "DestinationMissingBeforeBadCount",
       .args = {"{src}", "{root}/nowhere", "{ins}", "-1"},
       .tree = base_tree(),
       .out = {message(FOLDER_ACCESS_FAILED, "{root}/nowhere\\*")},
       .status = FAILURE},
      {.name = "BadCountBeforeDestinationInsideSource",
       .args = {"{src}", "{src}/out", "{ins}", "-1"},
       .tree = base_tree({folder("src/out")}),
       .out = {message(SKIP_RECORD_COUNT_WRONG)},
       .status = FAILURE},

      {.name = "DestinationIsSource",
       .args = {"{src}", "{src}", "{ins}"},
       .tree = base_tree(),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{src}")},
       .status = FAILURE},
      {.name = "DestinationInsideSource",
       .args = {"{src}", "{src}/out", "{ins}"},
       .tree = base_tree({file("src/a.png", PICTURE), folder("src/out")}),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{src}/out")},
       .status = FAILURE},
      {.name = "DestinationDeepInsideSource",
       .args = {"{src}", "{src}\\x\\y\\out", "{ins}"},
       .tree = base_tree({file("src/a.png", PICTURE), folder("src/x/y/out")}),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{src}\\x\\y\\out")},
       .status = FAILURE},
      {.name = "DestinationInsideSourceThroughLinkedDestination",
       .args = {"{src}", "{root}/alias/out", "{ins}"},
       .tree = base_tree({folder("src/out"), link("alias", "src")}),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{root}/alias/out")},
       .status = FAILURE},
      {.name = "DestinationInsideSourceThroughLinkedSource",
       .args = {"{root}/alias", "{src}/out", "{ins}"},
       .tree = base_tree({folder("src/out"), link("alias", "{src}")}),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{src}/out")},
       .status = FAILURE},
      {.name = "DestinationIsLinkToSource",
       .args = {"{src}", "{root}/alias", "{ins}"},
       .tree = base_tree({link("alias", "src")}),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{root}/alias")},
       .status = FAILURE},
      // Names that only share a beginning are not nested.
      {.name = "DestinationBesideSourceSharingItsName",
       .args = {"{src}", "{src}2", "{ins}"},
       .tree = base_tree({file("src/a.png", PICTURE), folder("src2")}),
       .out = {copy_line("{src}\\a.png", "{src}2")},
       .created = {file("src2/a.png", PICTURE)}},
      {.name = "SourceMissing",
       .args = {"{root}/nowhere", "{dst}", "{ins}"},
       .tree = base_tree(),
       .out = {message(FOLDER_ACCESS_FAILED, "{root}/nowhere\\*")},
       .status = FAILURE},
      {.name = "SourceIsFile",
       .args = {"{ins}", "{dst}", "{ins}"},
       .tree = base_tree(),
       .out = {message(FOLDER_ACCESS_FAILED, "{ins}\\*")},
       .status = FAILURE},
      {.name = "EmptySource", .tree = base_tree(), .out = {}},

      // Paths are printed as given, never made absolute or tidied.
      {.name = "RelativePaths",
       .args = {"src", "dst", "insert.txt"},
       .tree = base_tree({file("src/a.png", PICTURE), file("src/p.html", PAGE), folder("src/sub")}),
       .out = {copy_line("src\\a.png", "dst"), message(PAGE_CONVERTED, "src\\p.html"), mkdir_line("dst\\sub")},
       .created = {file("dst/a.png", PICTURE), file("dst/p.html", converted_page(0)), folder("dst/sub")}},
      {.name = "BackslashSeparatedArguments",
       .args = {"{root}\\src", "{root}\\dst", "{root}\\insert.txt"},
       .tree = base_tree({file("src/sub/a.png", PICTURE), file("src/p.html", PAGE)}),
       .out = {message(PAGE_CONVERTED, "{root}\\src\\p.html"), mkdir_line("{root}\\dst\\sub"),
               copy_line("{root}\\src\\sub\\a.png", "{root}\\dst\\sub")},
       .created = {file("dst/p.html", converted_page(0)), folder("dst/sub"), file("dst/sub/a.png", PICTURE)}},

      // A folder given with trailing separators is the folder without them,
      // in every line and message; the insert file is taken as given.
      {.name = "TrailingSeparatorsDropped",
       .args = {"{src}/", "{dst}/", "{ins}"},
       .tree = base_tree({file("src/a.png", PICTURE), file("src/sub/p.html", PAGE)}),
       .out = {copy_line("{src}\\a.png", "{dst}"), mkdir_line("{dst}\\sub"),
               message(PAGE_CONVERTED, "{src}\\sub\\p.html")},
       .created = {file("dst/a.png", PICTURE), folder("dst/sub"), file("dst/sub/p.html", converted_page(0))}},
      {.name = "TrailingBackslashAndDoubleSlashDropped",
       .args = {"{src}\\", "{dst}//", "{ins}"},
       .tree = base_tree({file("src/a.png", PICTURE)}),
       .out = {copy_line("{src}\\a.png", "{dst}")},
       .created = {file("dst/a.png", PICTURE)}},
      {.name = "TrailingSeparatorLeavesTheListingPattern",
       .args = {"{src}/", "{dst}/", "{ins}"},
       .tree = base_tree({file("src/a.png", PICTURE), file("dst/.keep", "")}),
       .out = {message(DESTINATION_NOT_EMPTY, "{dst}\\*")},
       .status = FAILURE},
      {.name = "TrailingSeparatorOfMissingSourceDropped",
       .args = {"{root}/nowhere/", "{dst}/", "{ins}"},
       .tree = base_tree(),
       .out = {message(FOLDER_ACCESS_FAILED, "{root}/nowhere\\*")},
       .status = FAILURE},
      {.name = "TrailingSeparatorOfDestinationInsideSourceDropped",
       .args = {"{src}/", "{src}/out/", "{ins}"},
       .tree = base_tree({folder("src/out")}),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{src}/out")},
       .status = FAILURE},
      {.name = "TrailingSeparatorOfInsertFileKept",
       .args = {"{src}/", "{dst}/", "{dst}/sub/"},
       .tree = base_tree({file("src/p.htm", PAGE)}),
       .out = {message(INSERT_FILE_INSIDE_DESTINATION, "{dst}/sub/")},
       .status = FAILURE},
      // The root keeps its separators: were they dropped, nothing would be left.
      {.name = "RootOfSeparatorsAloneAsSource",
       .args = {"//", "{dst}/", "{ins}"},
       .tree = base_tree(),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{dst}")},
       .status = FAILURE,
       .not_on_windows = "\\\\ alone names no network share; see the Windows case DriveAloneIsItsRoot"},
  };
}

// link0 -> link1 -> ... -> linkN, a file.
std::vector<Node> link_chain(int links) {
  std::vector<Node> chain;
  // Link i points to the name of link i + 1 beside it, so opening link0 follows exactly as many
  // links as asked for. With links = 2 the loop makes link0 -> link1 and link1 -> link2, and link2
  // is the file added below; with 0 it makes none and link0 itself is the file. The callers use
  // 40, which is taken, and 41, which is refused, so a chain one link too long or too short would
  // break one of the two rows.
  for (int i = 0; i < links; ++i) chain.push_back(link("link" + std::to_string(i), "link" + std::to_string(i + 1)));
  // Without a file at the end the last link would dangle, and the rows would no longer test the
  // length alone. The text differs from that of the other insert files, so <P>far</P> in the
  // migrated page shows that the chain was followed to its end.
  chain.push_back(file("link" + std::to_string(links), "<P>far</P>\n"));
  return chain;
}

// The insert file is read again for every page, so one that the run writes
// would be read part-written; none lying in the destination is taken.
std::vector<Case> insert_file_cases() {
  using enum MessageId;
  // The run would write this page to dst/p.htm, the name that several rows give as the insert
  // file. The destination itself starts out empty, as it must: anything lying in it is refused
  // earlier and with another message.
  const std::vector<Node> with_page = base_tree({file("src/p.htm", PAGE)});
  // Makes a row that must end in INSERT_FILE_INSIDE_DESTINATION. The same text serves as the third
  // argument and in the message, so the name has to be printed as given: "{dst}/sub/../p.htm" is
  // reported with its "..", not tidied. The nodes in more are the links that a name needs to reach
  // the destination. The Windows reason is passed as a view and not copied here, so give it a
  // literal or a constant, not a temporary string. The lambda refers to with_page and must not
  // outlive this function.
  auto refused = [&](std::string name, std::string insert_file, std::vector<Node> more = {},
                     std::string_view not_on_windows = {}) {
    // A copy, because with_page is also the starting point of the other rows. For
    // ThroughLinkToDestination it gains alias -> dst, so that {root}/alias/p.htm means dst/p.htm.
    std::vector<Node> tree = with_page;
    tree.insert(tree.end(), more.begin(), more.end());
    return Case{.name = std::move(name),
                .args = {"{src}", "{dst}", insert_file},
                .tree = std::move(tree),
                .out = {message(INSERT_FILE_INSIDE_DESTINATION, insert_file)},
                .status = FAILURE,
                .not_on_windows = not_on_windows};
  };
  // Wine leaves a dangling link out, so where it leads reads as not made yet.
  constexpr std::string_view DANGLING_INSERT_FILE =
      "Wine leaves a dangling symbolic link out: the insert file reads as not made yet";
  // Unlike the text of the base tree's insert file, so the migrated page tells which file was
  // read. OutOfDestinationAgain expects converted_page(0) instead, because {dst}/../insert.txt
  // leads back to the base tree's own file.
  const std::string mine = "<P>mine</P>\n";
  // The inserted line ends in CRLF although the insert file holds a bare line feed. No <BR>
  // follows the body line, since the rows that expect this page give no fourth argument.
  const std::string migrated_with_mine =
      "<HTML>\r\n<P>mine</P>\r\n<BODY bgcolor=white>\r\n<P>text</P>\r\n</BODY>\r\n</HTML>\r\n";
  // The refused names must be judged by where they lead, even when nothing can be opened there
  // yet. {dst}/sub/../p.htm passes through a folder that does not exist and {ins}/../dst/p.htm
  // through a plain file; a check that gave up at the failed lookup would let both through. The
  // accepted rows guard the other side: {dst}2/insert.txt only shares a beginning with the
  // destination. In InsideSourceIsRead the page is its own insert file, so its marker block is
  // replaced by the same two lines and only the line ends change.
  return {
      refused("IsTheDestination", "{dst}"),
      // The page the run makes from src/p.htm.
      refused("PageNotMadeYet", "{dst}/p.htm"),
      refused("InFolderNotMadeYet", "{dst}/sub/deeper/p.htm"),
      refused("BackOutOfFolderNotMadeYet", "{dst}/sub/../p.htm"),
      refused("ThroughMissingFolderOutside", "{root}/missing/../dst/p.htm"),
      refused("ThroughFileOutside", "{ins}/../dst/p.htm"),
      {.name = "RelativeNameNotMadeYet",
       .args = {"src", "dst", "dst/p.htm"},
       .tree = with_page,
       .out = {message(INSERT_FILE_INSIDE_DESTINATION, "dst/p.htm")},
       .status = FAILURE},
      refused("ThroughLinkToDestination", "{root}/alias/p.htm", {link("alias", "dst")}),
      refused("DanglingLinkIntoDestination", "{root}/ins.txt", {link("ins.txt", "dst/p.htm")}, DANGLING_INSERT_FILE),
      refused("LinkChainIntoDestination", "{root}/ins.txt",
              {link("ins.txt", "hop/second.txt"), link("hop/second.txt", "{dst}/p.htm")}, DANGLING_INSERT_FILE),
      refused("DanglingFolderLinkIntoDestination", "{root}/alias/p.htm", {link("alias", "dst/sub")},
              "Wine leaves a dangling symbolic link out: the folder reads as not made yet"),
      // Past the links a lookup follows, where they lead is not told.
      refused("LinkChainTooLong", "{root}/link0", link_chain(41)),

      // Only a name that leads into the destination is refused.
      {.name = "BesideDestinationSharingItsName",
       .args = {"{src}", "{dst}", "{dst}2/insert.txt"},
       .tree = base_tree({file("src/p.htm", PAGE), file("dst2/insert.txt", mine)}),
       .out = {message(PAGE_CONVERTED, "{src}\\p.htm")},
       .created = {file("dst/p.htm", migrated_with_mine)}},
      {.name = "OutOfDestinationAgain",
       .args = {"{src}", "{dst}", "{dst}/../insert.txt"},
       .tree = with_page,
       .out = {message(PAGE_CONVERTED, "{src}\\p.htm")},
       .created = {file("dst/p.htm", converted_page(0))}},
      {.name = "LinkOutOfDestination",
       .args = {"{src}", "{dst}", "{root}/ins.txt"},
       .tree = base_tree(
           {file("src/p.htm", PAGE), link("ins.txt", "elsewhere/real.txt"), file("elsewhere/real.txt", mine)}),
       .out = {message(PAGE_CONVERTED, "{src}\\p.htm")},
       .created = {file("dst/p.htm", migrated_with_mine)}},
      {.name = "LinkChainAtLimit",
       .args = {"{src}", "{dst}", "{root}/link0"},
       .tree =
           [] {
             // This page is nothing but the marker block, so the output is the insert file's text
             // alone. A table row cannot hold statements, hence the lambda called on the spot.
             std::vector<Node> tree = base_tree({file("src/p.htm", "<!--PELMAR start-->\n<!--PELMAR end-->\n")});
             // link_chain(40) returns 41 nodes: link0 to link39 are links and link40 is the file.
             // They belong to a temporary, so they can be moved out.
             for (Node& node : link_chain(40)) tree.push_back(std::move(node));
             return tree;
           }(),
       .out = {message(PAGE_CONVERTED, "{src}\\p.htm")},
       .created = {file("dst/p.htm", "<P>far</P>\r\n")},
       .not_on_windows = "Wine reaches Z: through a link of its own, one of the 40 a lookup may follow"},
      {.name = "InsideSourceIsRead",
       .args = {"{src}", "{dst}", "{src}/p.htm"},
       .tree = base_tree({file("src/p.htm", "<!--PELMAR start-->\n<!--PELMAR end-->\n")}),
       .out = {message(PAGE_CONVERTED, "{src}\\p.htm")},
       .created = {file("dst/p.htm", "<!--PELMAR start-->\r\n<!--PELMAR end-->\r\n")}},

      // It is the last check made.
      {.name = "ExistingFileMakesDestinationNotEmpty",
       .args = {"{src}", "{dst}", "{dst}/insert.txt"},
       .tree = base_tree({file("src/p.htm", PAGE), file("dst/insert.txt", mine)}),
       .out = {message(DESTINATION_NOT_EMPTY, "{dst}\\*")},
       .status = FAILURE},
      {.name = "BadCountFirst",
       .args = {"{src}", "{dst}", "{dst}/p.htm", "-1"},
       .tree = with_page,
       .out = {message(SKIP_RECORD_COUNT_WRONG)},
       .status = FAILURE},
      {.name = "DestinationInsideSourceFirst",
       .args = {"{src}", "{src}/out", "{src}/out/p.htm"},
       .tree = base_tree({folder("src/out")}),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{src}/out")},
       .status = FAILURE},
      {.name = "MissingSourceFirst",
       .args = {"{root}/nowhere", "{dst}", "{dst}/p.htm"},
       .tree = base_tree(),
       .out = {message(FOLDER_ACCESS_FAILED, "{root}/nowhere\\*")},
       .status = FAILURE},
  };
}

// How the fourth argument reads, shown by the line breaks under the body line.
std::vector<Case> skip_record_count_cases() {
  // One spelling of the fourth argument and what it must lead to. A single number holds both
  // outcomes: zero or more is the count of <BR> lines in the page, and a negative one means that
  // the run is refused.
  struct Count {
    const char* name;
    // Passed to the tool as it stands. An empty text is still a fourth argument and reads as 0,
    // whereas an empty source, destination or insert file is refused.
    const char* text;
    int line_breaks;  // -1: refused
  };
  // The rows describe a reading that skips leading blanks and tabs, takes at most one sign and
  // then digits up to the first other character; without digits the count is 0. So "3x" gives 3,
  // while "+-4" and "- 4" give 0 because the character after the sign is no digit. A value below 0
  // or above 2147483647 is refused, not cut to fit: 4294967299 is 2^32 + 3 and would pass for 3 if
  // only its low 32 bits were kept, and 4294967296 would pass for 0.
  static constexpr Count COUNTS[] = {
      {"Zero", "0", 0},
      {"Three", "3", 3},
      {"Empty", "", 0},
      {"LettersOnly", "abc", 0},
      {"DigitsThenLetters", "3x", 3},
      {"LeadingBlanks", "  7", 7},
      {"LeadingTabAndBlank", "\t 7", 7},
      {"PlusSign", "+5", 5},
      {"MinusZero", "-0", 0},
      {"MinusWithoutDigits", "-x", 0},
      {"SignTwice", "+-4", 0},
      {"BlankAfterSign", "- 4", 0},
      {"LeadingZeros", "0012", 12},
      {"MinusOne", "-1", -1},
      {"MinusLargest", "-2147483648", -1},
      {"PastLargest", "2147483648", -1},
      {"PastUnsignedRange", "4294967296", -1},
      {"WrapsToSmall", "4294967299", -1},
      {"ManyDigits", "99999999999999999999999", -1},
  };
  using enum MessageId;
  std::vector<Case> cases;
  for (const Count& count : COUNTS) {
    // The tree and the first three arguments are the same for all of COUNTS, so a failing row
    // points to how its text was read. The expected outcome is filled in below.
    Case c{.name = count.name,
           .args = {"{src}", "{dst}", "{ins}", count.text},
           .tree = base_tree({file("src/p.html", PAGE)})};
    // The sign of line_breaks decides here, not a sign in the text: "-0" has a minus yet must
    // convert the page, and "2147483648" has none yet is refused. A refused row leaves .created
    // empty, since the run must not write the page.
    if (count.line_breaks < 0) {
      c.out = {message(SKIP_RECORD_COUNT_WRONG)};
      c.status = FAILURE;
    } else {
      c.out = {message(PAGE_CONVERTED, "{src}\\p.html")};
      // The count can be seen only in the page, as the message is the same for any accepted text.
      // For "0012" the page must hold 12 breaks; read as octal it would hold 10.
      c.created = {file("dst/p.html", converted_page(count.line_breaks))};
    }
    cases.push_back(c);
  }
  // The largest count is taken; a page without a body line keeps it from
  // writing gigabytes of line breaks.
  cases.push_back({.name = "Largest",
                   .args = {"{src}", "{dst}", "{ins}", "2147483647"},
                   .tree = base_tree({file("src/p.html", "<!--PELMAR start-->\n<!--PELMAR end-->\n</HTML>\n")}),
                   .out = {message(PAGE_CONVERTED, "{src}\\p.html")},
                   .created = {file("dst/p.html", "<P>new menu</P>\r\n<P>second</P>\r\n</HTML>\r\n")}});
  // In the row just added the marker block gives way to the two lines of the insert file and
  // </HTML> follows directly. With a body line, 2147483647 breaks of 6 bytes would come to nearly
  // 13 GB, so keep <BODY> out of that page.
  return cases;
}

// The three suite names here are also those of fixtures in startup_test.cc, which take their
// parameters from the same three functions; keep the names in step.
PAGEMIGRATE_E2E_CASES(Startup, startup_cases());
PAGEMIGRATE_E2E_CASES(InsertFilePlacement, insert_file_cases());
PAGEMIGRATE_E2E_CASES(SkipRecordCount, skip_record_count_cases());

}  // namespace
}  // namespace pagemigrate::e2e
