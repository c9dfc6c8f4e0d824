#include <string>

#include "tests/e2e/e2e_cases.h"

namespace pagemigrate::e2e {

std::string converted_page(int line_breaks) {
  std::string page = "<HTML>\r\n<P>new menu</P>\r\n<P>second</P>\r\n<BODY bgcolor=white>\r\n";
  for (int i = 0; i < line_breaks; ++i) page += "<BR>\r\n";
  return page + "<P>text</P>\r\n</BODY>\r\n</HTML>\r\n";
}

// Start-up refusals leave the tree exactly as it was: no case below lists
// anything created unless the run went on to walk.
std::vector<Case> startup_cases() {
  using enum MessageId;
  const std::vector<Node> with_picture = base_tree({file("src/a.png", PICTURE)});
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
       .created = {file("tab\tdst/a.png", PICTURE)}},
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
       .status = FAILURE},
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
      {.name = "TrailingBackslashKept",
       .args = {"{src}\\", "{dst}\\", "{ins}"},
       .tree = base_tree({file("src/a.png", PICTURE)}),
       .out = {copy_line("{src}\\\\a.png", "{dst}\\")},
       .created = {file("dst/a.png", PICTURE)}},
  };
}

// How the fourth argument reads, shown by the line breaks under the body line.
std::vector<Case> skip_record_count_cases() {
  struct Count {
    const char* name;
    const char* text;
    int line_breaks;  // -1: refused
  };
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
    Case c{.name = count.name,
           .args = {"{src}", "{dst}", "{ins}", count.text},
           .tree = base_tree({file("src/p.html", PAGE)})};
    if (count.line_breaks < 0) {
      c.out = {message(SKIP_RECORD_COUNT_WRONG)};
      c.status = FAILURE;
    } else {
      c.out = {message(PAGE_CONVERTED, "{src}\\p.html")};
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
  return cases;
}

}  // namespace pagemigrate::e2e
