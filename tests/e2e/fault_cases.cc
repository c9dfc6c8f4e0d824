/*
 * Tables of migrations that must fail: the first gives the tool sources and insert files it cannot
 * read, the second a destination that runs out of room or is read-only. Each case states the tree,
 * the whole expected log, the exit status and what the run may leave behind. The macros at the end
 * hand each table to run_case, and the failures that reading alone can show to run_check_of as
 * well. A case with a file sorted after the failing one also proves that the run stops at its
 * first failure.
 */
#include <string>

#include "tests/e2e/e2e_cases.h"

namespace pagemigrate::e2e {
namespace {

using enum MessageId;

// Adds whole lines until the text holds at least the bytes asked for, so it may overshoot by part
// of a line. At 42 bytes a line, 262,144 bytes take 6,242 lines, or 262,164 bytes. Zero gives an
// empty text.
std::string lines_of(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "<P>a line of text that fills the page</P>\n";
  return text;
}

// Nothing here may block or read forever: each must stop with its message.
std::vector<Case> fault_cases() {
  // The log line of a copy comes before the copy is tried, so a failed copy shows its line and
  // then the message. In FifoCopied a.png arrives, p.png is logged and fails, and q.png appears in
  // neither out nor created. A page that cannot be opened logs only the message and leaves no
  // output page. The insert file is opened when the block is reached, so the output page already
  // holds the line above it, "<HTML>" with CR LF. In UnlistableSubfolder dst/sub is made before
  // src/sub is listed, so it stays.
  return {
      {.name = "DanglingLinkCopied",
       .tree = base_tree({link("src/x.png", "{root}/gone.png"), file("src/y.png", "y")}),
       .out = {copy_line("{src}\\x.png", "{dst}"), message(FILE_COPY_FAILED, "{src}\\x.png")},
       .status = FAILURE,
       .not_on_windows = WINE_DROPS_DANGLING_LINKS},
      {.name = "DanglingLinkPage",
       .tree = base_tree({link("src/x.html", "{root}/gone.html"), file("src/y.png", "y")}),
       .out = {message(INPUT_PAGE_OPEN_FAILED, "{src}\\x.html")},
       .status = FAILURE,
       .not_on_windows = WINE_DROPS_DANGLING_LINKS},
      {.name = "FifoCopied",
       .tree = base_tree({file("src/a.png", "a"), fifo("src/p.png"), file("src/q.png", "q")}),
       .out = {copy_line("{src}\\a.png", "{dst}"), copy_line("{src}\\p.png", "{dst}"),
               message(FILE_COPY_FAILED, "{src}\\p.png")},
       .status = FAILURE,
       .created = {file("dst/a.png", "a")}},
      {.name = "FifoPage",
       .tree = base_tree({fifo("src/p.html")}),
       .out = {message(INPUT_PAGE_OPEN_FAILED, "{src}\\p.html")},
       .status = FAILURE},
      {.name = "FifoInsertFile",
       .args = {"{src}", "{dst}", "{root}/pipe.txt"},
       .tree = base_tree({fifo("pipe.txt"), file("src/p.html", PAGE)}),
       .out = {message(INSERT_FILE_OPEN_FAILED, "{root}/pipe.txt")},
       .status = FAILURE,
       .created = {file("dst/p.html", "<HTML>\r\n")}},
      {.name = "DeviceCopied",
       .tree = base_tree({link("src/n.png", "/dev/null")}),
       .out = {copy_line("{src}\\n.png", "{dst}"), message(FILE_COPY_FAILED, "{src}\\n.png")},
       .status = FAILURE},
      {.name = "EndlessDeviceCopied",
       .tree = base_tree({link("src/z.png", "/dev/zero")}),
       .out = {copy_line("{src}\\z.png", "{dst}"), message(FILE_COPY_FAILED, "{src}\\z.png")},
       .status = FAILURE},
      {.name = "EndlessDevicePage",
       .tree = base_tree({link("src/z.html", "/dev/zero")}),
       .out = {message(INPUT_PAGE_OPEN_FAILED, "{src}\\z.html")},
       .status = FAILURE},
      {.name = "EndlessDeviceInsertFile",
       .args = {"{src}", "{dst}", "/dev/zero"},
       .tree = base_tree({file("src/p.html", PAGE)}),
       .out = {message(INSERT_FILE_OPEN_FAILED, "/dev/zero")},
       .status = FAILURE,
       .created = {file("dst/p.html", "<HTML>\r\n")}},
      {.name = "FolderAsInsertFile",
       .args = {"{src}", "{dst}", "{root}/elsewhere"},
       .tree = base_tree({folder("elsewhere"), file("src/p.html", PAGE)}),
       .out = {message(INSERT_FILE_OPEN_FAILED, "{root}/elsewhere")},
       .status = FAILURE,
       .created = {file("dst/p.html", "<HTML>\r\n")}},

      {.name = "UnreadableFile",
       .tree = base_tree({file("src/a.png", "a", 0000)}),
       .out = {copy_line("{src}\\a.png", "{dst}"), message(FILE_COPY_FAILED, "{src}\\a.png")},
       .status = FAILURE,
       .needs_non_root = true},
      {.name = "UnreadablePage",
       .tree = base_tree({file("src/a.html", PAGE, 0000)}),
       .out = {message(INPUT_PAGE_OPEN_FAILED, "{src}\\a.html")},
       .status = FAILURE,
       .needs_non_root = true},
      {.name = "UnlistableSubfolder",
       .tree = base_tree({folder("src/sub", 0000), file("src/z.png", "z")}),
       .out = {mkdir_line("{dst}\\sub"), message(FOLDER_ACCESS_FAILED, "{src}\\sub\\*")},
       .status = FAILURE,
       .created = {folder("dst/sub")},
       .needs_non_root = true},
      {.name = "UnlistableSource",
       .tree = base_tree({file("src/a.png", "a"), folder("src", 0000)}),
       .out = {message(FOLDER_ACCESS_FAILED, "{src}\\*")},
       .status = FAILURE,
       .needs_non_root = true},
  };
}

// A destination that cannot take what is written to it.
std::vector<Case> full_destination_cases() {
  // Both big texts are 256 KiB, eight times the 32k tmpfs, so they cannot fit whatever the file
  // system uses for itself. A failed copy must be gone afterwards, but a failed page stays cut
  // short; how much of it was written is not fixed, hence file_with_any_bytes. On a read-only
  // mount a page fails when opened, not when written, so its message differs.
  const std::string big_page = lines_of(256 * 1024);
  // Parentheses choose the constructor that repeats one character; braces would be read as a list
  // of characters.
  const std::string big_file(256 * 1024, '\x5a');
  return {
      // A copy that did not fit leaves nothing behind.
      {.name = "CopyDoesNotFit",
       .tree = base_tree({file("src/a.png", "a"), file("src/big.png", big_file), file("src/c.png", "c")}),
       .out = {copy_line("{src}\\a.png", "{dst}"), copy_line("{src}\\big.png", "{dst}"),
               message(FILE_COPY_FAILED, "{src}\\big.png")},
       .status = FAILURE,
       .created = {file("dst/a.png", "a")},
       .destination_tmpfs = "size=32k"},
      {.name = "PageDoesNotFit",
       .tree = base_tree({file("src/big.html", big_page), file("src/c.png", "c")}),
       .out = {message(OUTPUT_PAGE_WRITE_FAILED, "{dst}\\big.html")},
       .status = FAILURE,
       .created = {file_with_any_bytes("dst/big.html")},
       .destination_tmpfs = "size=32k"},
      {.name = "ConvertedPageDoesNotFit",
       .tree = base_tree({file("src/big.html", std::string(PAGE) + big_page)}),
       .out = {message(OUTPUT_PAGE_WRITE_FAILED, "{dst}\\big.html")},
       .status = FAILURE,
       .created = {file_with_any_bytes("dst/big.html")},
       .destination_tmpfs = "size=32k"},
      {.name = "ReadOnlyFolderCreation",
       .tree = base_tree({file("src/sub/a.png", "a")}),
       .out = {mkdir_line("{dst}\\sub"), message(FOLDER_MAKING_FAILED, "{dst}\\sub")},
       .status = FAILURE,
       .destination_tmpfs = "ro,size=32k"},
      {.name = "ReadOnlyCopy",
       .tree = base_tree({file("src/a.png", "a")}),
       .out = {copy_line("{src}\\a.png", "{dst}"), message(FILE_COPY_FAILED, "{src}\\a.png")},
       .status = FAILURE,
       .destination_tmpfs = "ro,size=32k"},
      {.name = "ReadOnlyPage",
       .tree = base_tree({file("src/a.html", PAGE)}),
       .out = {message(OUTPUT_PAGE_OPEN_FAILED, "{dst}\\a.html")},
       .status = FAILURE,
       .destination_tmpfs = "ro,size=32k"},
  };
}

// The table expression is evaluated twice, once for the runs and once for the checks, so it must
// give the same cases each time. Case names become test names: they need to be unique within a
// table and made of letters, digits and underscores.
PAGEMIGRATE_E2E_CASES(Faults, fault_cases());
// These cases fail by a full or read-only destination, the kind failures_a_check_shows is meant to
// leave out, so the check suite can be empty. The macro's
// GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST keeps GoogleTest from reporting that as an error.
PAGEMIGRATE_E2E_CASES(FullDestination, full_destination_cases());

}  // namespace
}  // namespace pagemigrate::e2e
