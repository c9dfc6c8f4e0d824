#include <cstdio>
#include <string>

#include "tests/e2e/e2e_cases.h"

namespace pagemigrate::e2e {
namespace {

using enum MessageId;

constexpr std::string_view UNENDED_BLOCK = "<HTML>\n<!--PELMAR start-->\n<P>old</P>\n";
constexpr std::string_view UNENDED_BLOCK_WRITTEN = "<HTML>\r\n<P>new menu</P>\r\n<P>second</P>\r\n";

std::vector<Case> cases_at_test_umask() {
  return {
      // 0666 and 0777 show the umask does not narrow the bits either.
      {.name = "PagesAndFoldersKeepTheirBits",
       .tree = base_tree({file("src/group.html", PAGE, 0640), file("src/open.htm", PAGE, 0666),
                          file("src/private.html", PLAIN_PAGE, 0600), file("src/readonly.html", PAGE, 0444),
                          file("src/secret/a.png", "a", 0600), folder("src/secret", 0700),
                          file("src/shared/in/b.htm", PLAIN_PAGE, 0755), folder("src/shared/in", 0750),
                          folder("src/shared", 0777)}),
       .out = {message(PAGE_CONVERTED, "{src}\\group.html"), message(PAGE_CONVERTED, "{src}\\open.htm"),
               message(PAGE_NOT_CONVERTED, "{src}\\private.html"), message(PAGE_CONVERTED, "{src}\\readonly.html"),
               mkdir_line("{dst}\\secret"), copy_line("{src}\\secret\\a.png", "{dst}\\secret"),
               mkdir_line("{dst}\\shared"), mkdir_line("{dst}\\shared\\in"),
               message(PAGE_NOT_CONVERTED, "{src}\\shared\\in\\b.htm")},
       .created = {file("dst/group.html", converted_page(0), 0640), file("dst/open.htm", converted_page(0), 0666),
                   file("dst/private.html", PLAIN_PAGE_MIGRATED, 0600),
                   file("dst/readonly.html", converted_page(0), 0444), folder("dst/secret", 0700),
                   file("dst/secret/a.png", "a", 0600), folder("dst/shared", 0777), folder("dst/shared/in", 0750),
                   file("dst/shared/in/b.htm", PLAIN_PAGE_MIGRATED, 0755)}},

      // A folder gets its bits once its last entry is done, so a read-only
      // one is still filled. The destination itself is left as it was.
      {.name = "ReadOnlySourceFoldersFilled",
       .tree = base_tree({file("src/ro/a.png", "a"), file("src/ro/p.html", PAGE), file("src/ro/sub/c.png", "c"),
                          folder("src/ro/sub", 0555), folder("src/ro", 0555), folder("src", 0555)}),
       .out = {mkdir_line("{dst}\\ro"), copy_line("{src}\\ro\\a.png", "{dst}\\ro"),
               message(PAGE_CONVERTED, "{src}\\ro\\p.html"), mkdir_line("{dst}\\ro\\sub"),
               copy_line("{src}\\ro\\sub\\c.png", "{dst}\\ro\\sub")},
       .created = {folder("dst/ro", 0555), file("dst/ro/a.png", "a"), file("dst/ro/p.html", converted_page(0)),
                   folder("dst/ro/sub", 0555), file("dst/ro/sub/c.png", "c")}},

      // Every folder the run made gets its source's bits on the way out,
      // and the partial page has its source's.
      {.name = "FailurePartWayLeavesSourceBits",
       .tree = base_tree({file("src/ro/a/x.png", "x"), file("src/ro/mid/p.html", UNENDED_BLOCK, 0640),
                          file("src/ro/mid/z.png", "z"), file("src/ro/zz.png", "zz"), file("src/z.png", "z"),
                          folder("src/ro/a", 0700), folder("src/ro/mid", 0750), folder("src/ro", 0555)}),
       .out = {mkdir_line("{dst}\\ro"), mkdir_line("{dst}\\ro\\a"), copy_line("{src}\\ro\\a\\x.png", "{dst}\\ro\\a"),
               mkdir_line("{dst}\\ro\\mid"), message(INPUT_PAGE_CONTENT_WRONG, "{src}\\ro\\mid\\p.html")},
       .status = FAILURE,
       .created = {folder("dst/ro", 0555), folder("dst/ro/a", 0700), file("dst/ro/a/x.png", "x"),
                   folder("dst/ro/mid", 0750), file("dst/ro/mid/p.html", UNENDED_BLOCK_WRITTEN, 0640)}},

      // A folder reached through a link takes its target's bits.
      {.name = "LinkedFolderTakesTargetBits",
       .tree = base_tree(
           {file("elsewhere/pics/a.png", "a"), folder("elsewhere/pics", 0750), link("src/pics", "../elsewhere/pics")}),
       .out = {mkdir_line("{dst}\\pics"), copy_line("{src}\\pics\\a.png", "{dst}\\pics")},
       .created = {folder("dst/pics", 0750), file("dst/pics/a.png", "a")}},

      // Setuid, setgid and sticky bits stay behind: what is made belongs to
      // whoever runs the tool.
      {.name = "SpecialBitsNotCarried",
       .tree = base_tree({file("src/run.sh", "#!/bin/sh\n", 04755), file("src/p.html", PAGE, 02644),
                          file("src/shared/a.png", "a"), folder("src/shared", 03775)}),
       .out = {message(PAGE_CONVERTED, "{src}\\p.html"), copy_line("{src}\\run.sh", "{dst}"),
               mkdir_line("{dst}\\shared"), copy_line("{src}\\shared\\a.png", "{dst}\\shared")},
       .created = {file("dst/p.html", converted_page(0), 0644), file("dst/run.sh", "#!/bin/sh\n", 0755),
                   folder("dst/shared", 0775), file("dst/shared/a.png", "a")}},
  };
}

std::string octal(unsigned bits) {
  char text[8];
  std::snprintf(text, sizeof text, "%03o", bits);
  return text;
}

// Each case also under umasks that would otherwise open up or lock out.
std::vector<Case> permission_bit_cases() {
  std::vector<Case> cases;
  for (const Case& c : cases_at_test_umask()) {
    cases.push_back(c);
    for (const unsigned umask : {0000u, 0077u, 0277u}) {
      Case under = c;
      under.name += "Umask" + octal(umask);
      under.umask = umask;
      cases.push_back(std::move(under));
    }
  }
  // A setgid destination passes its group on to the folders made in it.
  cases.push_back({.name = "SetgidDestinationKeptOnNewFolders",
                   .tree = base_tree({file("src/sub/a.png", "a"), folder("src/sub", 0750), folder("dst", 02775)}),
                   .out = {mkdir_line("{dst}\\sub"), copy_line("{src}\\sub\\a.png", "{dst}\\sub")},
                   .created = {folder("dst/sub", 02750), file("dst/sub/a.png", "a")}});
  for (Case& c : cases) c.not_on_windows = NO_PERMISSION_BITS_ON_WINDOWS;
  return cases;
}

PAGEMIGRATE_E2E_CASES(PermissionBits, permission_bit_cases());

}  // namespace
}  // namespace pagemigrate::e2e
