// Cases that only the Windows build can show: Shift_JIS names whatever the
// code page, a 0x5C that is the second byte of a character, names with no
// Shift_JIS form, the path limit in UTF-16 units, drive letters, and the
// exit status as cmd sees it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/text_encoding.h"

namespace {

using namespace pagemigrate::e2e;
using enum pagemigrate::MessageId;

// Shift_JIS spellings, kept apart so that no hex escape runs into a letter.
const std::string NIHONGO = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
const std::string SHIRYOU = "\x8e\x91\x97\xbf";          // 資料
const std::string ANNAI = "\x88\xc4\x93\xe0";            // 案内
const std::string HYOU = "\x95\x5c";                     // 表, its second byte 0x5C
const std::string SOFUTO = "\x83\x5c\x83\x74\x83\x67";   // ソフト, the first second byte 0x5C
const std::string A_HIRAGANA = "\x82\xa0";               // あ
const std::string SO = "\x83\x5c";                       // ソ
const std::string NOU = "\x94\x5c";                      // 能

constexpr std::string_view WINDOWS_ONLY = "a case for the Windows build";
// MAX_PATH less its terminator, in UTF-16 units.
constexpr std::size_t PATH_LIMIT = 259;

std::vector<Case> windows_cases() {
  const std::string japanese_folder = "src/" + NIHONGO;
  const std::string source = SO + HYOU;
  const std::string insert = HYOU + "/" + SO + ".txt";
  const std::string page_with_insert =
      "<HTML>\r\n<P>" + NOU + "</P>\r\n<BODY bgcolor=white>\r\n<P>text</P>\r\n</BODY>\r\n</HTML>\r\n";
  std::vector<Case> cases = {
      {.name = "JapaneseNamesPrintedAsShiftJis",
       .tree = base_tree({file(japanese_folder + "/" + SHIRYOU + ".png", PICTURE),
                          file(japanese_folder + "/" + ANNAI + ".html", PAGE)}),
       .out = {mkdir_line("{dst}\\" + NIHONGO), message(PAGE_CONVERTED, "{src}\\" + NIHONGO + "\\" + ANNAI + ".html"),
               copy_line("{src}\\" + NIHONGO + "\\" + SHIRYOU + ".png", "{dst}\\" + NIHONGO)},
       .created = {folder("dst/" + NIHONGO), file("dst/" + NIHONGO + "/" + ANNAI + ".html", converted_page(0)),
                   file("dst/" + NIHONGO + "/" + SHIRYOU + ".png", PICTURE)}},
      // Split at that 0x5C, 表 would read as a folder "\x95" and ソフト.png
      // as "\x83" holding "フト.png": nothing would be found.
      {.name = "TrailByte5CStaysInTheName",
       .tree = base_tree({file("src/" + HYOU + "/" + SOFUTO + ".png", "s"),
                          file("src/" + HYOU + "/" + SOFUTO + ".html", PAGE),
                          file("src/" + SOFUTO + "/" + HYOU + ".txt", "h")}),
       .out = {mkdir_line("{dst}\\" + SOFUTO), copy_line("{src}\\" + SOFUTO + "\\" + HYOU + ".txt", "{dst}\\" + SOFUTO),
               mkdir_line("{dst}\\" + HYOU), message(PAGE_CONVERTED, "{src}\\" + HYOU + "\\" + SOFUTO + ".html"),
               copy_line("{src}\\" + HYOU + "\\" + SOFUTO + ".png", "{dst}\\" + HYOU)},
       .created = {folder("dst/" + SOFUTO), file("dst/" + SOFUTO + "/" + HYOU + ".txt", "h"), folder("dst/" + HYOU),
                   file("dst/" + HYOU + "/" + SOFUTO + ".html", converted_page(0)),
                   file("dst/" + HYOU + "/" + SOFUTO + ".png", "s")}},
      // Climbing from the destination to the source passes x表: cut at its
      // 0x5C, it would lead to a folder "x" that is not there.
      {.name = "DestinationInsideSourceBelowTrailByte5C",
       .args = {"{src}", "{src}/x" + HYOU + "/out", "{ins}"},
       .tree = base_tree({folder("src/x" + HYOU + "/out"), file("src/a.png", "a")}),
       .out = {message(DESTINATION_INSIDE_SOURCE, "{src}\\x" + HYOU + "\\out")},
       .status = FAILURE},
      {.name = "SourceNamedWithTrailByte5C",
       .args = {"{root}/" + SOFUTO, "{dst}", "{ins}"},
       .tree = base_tree({file(SOFUTO + "/" + HYOU + ".png", "h")}),
       .out = {copy_line("{root}\\" + SOFUTO + "\\" + HYOU + ".png", "{dst}")},
       .created = {file("dst/" + HYOU + ".png", "h")}},
      // A separator at the end goes; the 0x5C that ends 表 is no separator
      // and stays, with or without one after it.
      {.name = "TrailingSeparatorAfterTrailByte5CDropped",
       .args = {"{root}/" + HYOU + "\\", "{dst}\\", "{ins}"},
       .tree = base_tree({file(HYOU + "/a.png", "a")}),
       .out = {copy_line("{root}\\" + HYOU + "\\a.png", "{dst}")},
       .created = {file("dst/a.png", "a")}},
      {.name = "TrailByte5CAtTheEndKept",
       .args = {"{root}/" + HYOU, "{dst}", "{ins}"},
       .tree = base_tree({file(HYOU + "/a.png", "a")}),
       .out = {copy_line("{root}\\" + HYOU + "\\a.png", "{dst}")},
       .created = {file("dst/a.png", "a")}},
      // A 0x5C ending a character in every argument at once: none is cut
      // there, and the insert file read is the one named.
      {.name = "TrailByte5CInEveryArgument",
       .args = {"{root}/" + source, "{root}/" + NOU, "{root}/" + insert},
       .tree = {folder(source), folder(NOU), file(insert, "<P>" + NOU + "</P>\n"),
                file(source + "/" + NOU + "/" + SO + ".htm", PAGE), file(source + "/" + HYOU + ".gif", PICTURE)},
       .out = {mkdir_line("{root}\\" + NOU + "\\" + NOU),
               message(PAGE_CONVERTED, "{root}\\" + source + "\\" + NOU + "\\" + SO + ".htm"),
               copy_line("{root}\\" + source + "\\" + HYOU + ".gif", "{root}\\" + NOU)},
       .created = {folder(NOU + "/" + NOU), file(NOU + "/" + NOU + "/" + SO + ".htm", page_with_insert),
                   file(NOU + "/" + HYOU + ".gif", PICTURE)}},
      // Byte order, as the POSIX build: NTFS would give a, a.png, B.png, _u.png.
      {.name = "EntriesInByteOrderWithoutCaseTwins",
       .tree = base_tree({file("src/~t.png", "~"), file("src/B.png", "B"), file("src/" + A_HIRAGANA + ".png", "sjis"),
                          file("src/a/z.png", "z"), file("src/a.png", "a"), file("src/_u.png", "_")}),
       .out = {copy_line("{src}\\B.png", "{dst}"), copy_line("{src}\\_u.png", "{dst}"), mkdir_line("{dst}\\a"),
               copy_line("{src}\\a\\z.png", "{dst}\\a"), copy_line("{src}\\a.png", "{dst}"),
               copy_line("{src}\\~t.png", "{dst}"), copy_line("{src}\\" + A_HIRAGANA + ".png", "{dst}")},
       .created = {file("dst/B.png", "B"), file("dst/_u.png", "_"), folder("dst/a"), file("dst/a/z.png", "z"),
                   file("dst/a.png", "a"), file("dst/~t.png", "~"), file("dst/" + A_HIRAGANA + ".png", "sjis")}},
      // The working folder is {root}: "Z:src" is src on drive Z's current folder.
      {.name = "DriveRelativePaths",
       .args = {"Z:src", "Z:dst", "Z:insert.txt"},
       .tree = base_tree({file("src/a.png", PICTURE), file("src/p.html", PAGE)}),
       .out = {copy_line("Z:src\\a.png", "Z:dst"), message(PAGE_CONVERTED, "Z:src\\p.html")},
       .created = {file("dst/a.png", PICTURE), file("dst/p.html", converted_page(0))}},
      // Windows takes ".." by its letters before it looks at the disk.
      {.name = "DriveRelativeInsertFileInsideDestination",
       .args = {"{src}", "{dst}", "Z:dst\\sub\\..\\p.htm"},
       .tree = base_tree({file("src/p.htm", PAGE)}),
       .out = {message(INSERT_FILE_INSIDE_DESTINATION, "Z:dst\\sub\\..\\p.htm")},
       .status = FAILURE},
      {.name = "InsertFileOnMissingDrive",
       .args = {"{src}", "{dst}", "Q:\\insert.txt"},
       .tree = base_tree({file("src/p.htm", PAGE)}),
       .out = {message(INSERT_FILE_OPEN_FAILED, "Q:\\insert.txt")},
       .status = FAILURE,
       .created = {file("dst/p.htm", "<HTML>\r\n")}},
      {.name = "DestinationOnMissingDrive",
       .args = {"{src}", "Q:\\nowhere", "{ins}"},
       .tree = base_tree(),
       .out = {message(FOLDER_ACCESS_FAILED, "Q:\\nowhere\\*")},
       .status = FAILURE},
      // A path takes at most 259 UTF-16 units: a page listed under a longer
      // one cannot be opened, and says so.
      {.name = "PagePathPastTheLimit",
       .tree = base_tree({file("src/" + std::string(245, 'p') + ".html", PAGE), file("src/q.png", "q")}),
       .out = {message(INPUT_PAGE_OPEN_FAILED, "{src}\\" + std::string(245, 'p') + ".html")},
       .status = FAILURE},
      // Devices are names in every folder on Windows; none is read.
      {.name = "DeviceAsInsertFile",
       .args = {"{src}", "{dst}", "NUL"},
       .tree = base_tree({file("src/p.html", PAGE)}),
       .out = {message(INSERT_FILE_OPEN_FAILED, "NUL")},
       .status = FAILURE,
       .created = {file("dst/p.html", "<HTML>\r\n")}},
      {.name = "ConsoleAsInsertFile",
       .args = {"{src}", "{dst}", "CON"},
       .tree = base_tree({file("src/p.html", PAGE)}),
       .out = {message(INSERT_FILE_OPEN_FAILED, "CON")},
       .status = FAILURE,
       .created = {file("dst/p.html", "<HTML>\r\n")}},
  };
  for (Case& c : cases) c.windows_only = true;
  return cases;
}

PAGEMIGRATE_E2E_CASES(Windows, windows_cases());

// A name on the disk with no Shift_JIS form is shown with each such
// character as <U+XXXX>, which no Windows name can hold: the step that
// reaches it fails as that step fails anywhere, and the run stops. Each is
// alone in its tree, so that it is the failing step.
std::vector<Case> names_without_shift_jis_cases() {
  const std::string folder_name = "d<U+00E9>j<U+00E0>";
  const std::string page_name = HYOU + "<U+1F600>.htm";  // one code point past U+FFFF, not two halves
  std::vector<Case> cases = {
      {.name = "FileNameWithoutShiftJis",
       .tree = base_tree({file("src/caf<U+00E9>.png", PICTURE)}),
       .out = {copy_line("{src}\\caf<U+00E9>.png", "{dst}"), message(FILE_COPY_FAILED, "{src}\\caf<U+00E9>.png")},
       .status = FAILURE},
      {.name = "PageNameWithoutShiftJis",
       .tree = base_tree({file("src/" + page_name, PAGE)}),
       .out = {message(INPUT_PAGE_OPEN_FAILED, "{src}\\" + page_name)},
       .status = FAILURE},
      {.name = "FolderNameWithoutShiftJis",
       .tree = base_tree({file("src/" + folder_name + "/a.png", "a")}),
       .out = {mkdir_line("{dst}\\" + folder_name), message(FOLDER_MAKING_FAILED, "{dst}\\" + folder_name)},
       .status = FAILURE},
      // The same for an argument: it names nothing, though the disk holds café.
      {.name = "SourceArgumentWithoutShiftJis",
       .args = {"{root}/caf<U+00E9>", "{dst}", "{ins}"},
       .tree = base_tree({file("caf<U+00E9>/a.png", "a")}),
       .out = {message(FOLDER_ACCESS_FAILED, "{root}\\caf<U+00E9>\\*")},
       .status = FAILURE},
      {.name = "DestinationArgumentWithoutShiftJis",
       .args = {"{src}", "{root}/caf<U+00E9>", "{ins}"},
       .tree = base_tree({folder("caf<U+00E9>"), file("src/a.png", "a")}),
       .out = {message(FOLDER_ACCESS_FAILED, "{root}\\caf<U+00E9>\\*")},
       .status = FAILURE},
      {.name = "InsertFileArgumentWithoutShiftJis",
       .args = {"{src}", "{dst}", "{root}/caf<U+00E9>.txt"},
       .tree = base_tree({file("caf<U+00E9>.txt", "<P>menu</P>\n"), file("src/p.html", PAGE)}),
       .out = {message(INSERT_FILE_OPEN_FAILED, "{root}\\caf<U+00E9>.txt")},
       .status = FAILURE,
       .created = {file("dst/p.html", "<HTML>\r\n")}},
  };
  for (Case& c : cases) c.windows_only = true;
  return cases;
}

PAGEMIGRATE_E2E_CASES(WindowsNamesWithoutShiftJis, names_without_shift_jis_cases());

// Folders of Japanese names on both sides, and a file name sized so that the
// copy line is 256 or 257 bytes: the limit counts bytes, two per character.
TEST(WindowsCopyLineLimit, JapaneseCharactersCountTwoBytes) {
  if (!tool_is_windows()) GTEST_SKIP() << WINDOWS_ONLY;
  std::string japanese_folder;
  for (int i = 0; i < 12; ++i) japanese_folder += NIHONGO;
  for (const std::size_t line_size : {256u, 257u}) {
    SCOPED_TRACE("copy line of " + std::to_string(line_size) + " bytes");
    const TempRoot root;
    const std::string source = "{root}/" + japanese_folder;
    const std::string destination = "{root}/" + japanese_folder + "2";
    const std::size_t fixed = root.expand("COPY " + source + "\\.png " + destination + "\n").size();
    ASSERT_GT(line_size, fixed + 2) << "the temporary folder's path is too long for this test";
    std::string name;
    while (fixed + name.size() + 2 <= line_size) name += SHIRYOU.substr(0, 2);
    if (fixed + name.size() < line_size) name += "x";
    name += ".png";
    ASSERT_EQ(root.expand("COPY " + source + "\\" + name + " " + destination + "\n").size(), line_size);
    Case c{.name = "limit",
           .args = {source, destination, "{ins}"},
           .tree = base_tree({file(japanese_folder + "/" + name, "n"), folder(japanese_folder + "2")})};
    if (line_size <= 256) {
      c.out = {copy_line(source + "\\" + name, destination)};
      c.created = {file(japanese_folder + "2/" + name, "n")};
    } else {
      c.out = {message(FILE_PATH_TOO_LONG, source + "\\" + name)};
      c.status = FAILURE;
    }
    run_case(c, root);
  }
}

// A file is written under a temporary name and then given its own; where a
// long folder leaves little room, the temporary name is shorter, so a page
// whose path is at the limit of 259 UTF-16 units is made as before.
TEST(WindowsPathLimit, PageAtTheLimitIsStillMade) {
  if (!tool_is_windows()) GTEST_SKIP() << WINDOWS_ONLY;
  const TempRoot root;
  const std::size_t fixed = root.expand("{dst}\\\\a.htm").size();
  ASSERT_LT(fixed + 8, PATH_LIMIT) << "the temporary folder's path is too long for this test";
  const std::string name(PATH_LIMIT - fixed, 'f');
  ASSERT_EQ(root.expand("{dst}\\" + name + "\\a.htm").size(), PATH_LIMIT);
  run_case({.name = "limit",
            .tree = base_tree({file("src/" + name + "/a.htm", PAGE)}),
            .out = {mkdir_line("{dst}\\" + name), message(PAGE_CONVERTED, "{src}\\" + name + "\\a.htm")},
            .created = {folder("dst/" + name), file("dst/" + name + "/a.htm", converted_page(0))}},
           root);
}

std::size_t utf16_units(std::string_view shift_jis) {
  const std::optional<std::string> utf16 = pagemigrate::testing::converted(shift_jis, "UTF-16LE", "CP932");
  return utf16 ? utf16->size() / 2 : 0;
}

// Folders of Japanese names, 0x5C second bytes among them, that take the
// given UTF-16 units with a separator after each: one unit a character.
// Each name stays within what the host's disk holds, 255 bytes of UTF-8.
std::vector<std::string> japanese_folders(std::size_t units) {
  constexpr std::size_t LONGEST = 80;
  const std::string characters[] = {HYOU, SO, NOU, NIHONGO.substr(0, 2)};
  const std::size_t count = (units + LONGEST) / (LONGEST + 1);
  std::vector<std::string> names(count);
  for (std::size_t i = 0; i < units - count; ++i) names[i % count] += characters[i % std::size(characters)];
  return names;
}

// The limit counts UTF-16 units, where Shift_JIS takes two bytes for each
// Japanese character: a page far past 259 bytes is made within 259 units,
// at the limit too with its shortened temporary name, and not one past it.
TEST(WindowsPathLimit, CountsUtf16UnitsNotBytes) {
  if (!tool_is_windows()) GTEST_SKIP() << WINDOWS_ONLY;
  for (const std::size_t units : {std::size_t{200}, PATH_LIMIT, PATH_LIMIT + 1}) {
    SCOPED_TRACE("page path of " + std::to_string(units) + " UTF-16 units");
    const TempRoot root;
    const std::size_t fixed = root.expand("{dst}\\p.htm").size();
    ASSERT_LT(fixed + 100, units) << "the temporary folder's path is too long for this test";
    std::string relative;
    std::vector<Out> out;
    std::vector<Node> created;
    for (const std::string& name : japanese_folders(units - fixed)) {
      relative += "/" + name;
      out.push_back(mkdir_line("{dst}" + relative));
      created.push_back(folder("dst" + relative));
    }
    const std::string page = relative + "/p.htm";
    ASSERT_EQ(utf16_units(root.expand("{src}" + page)), units);
    ASSERT_GT(root.expand("{src}" + page).size(), PATH_LIMIT + 50);
    Case c{.name = "limit", .tree = base_tree({file("src" + page, PAGE)}), .out = out, .created = created};
    if (units <= PATH_LIMIT) {
      c.out.push_back(message(PAGE_CONVERTED, "{src}" + page));
      c.created.push_back(file("dst" + page, converted_page(0)));
    } else {
      c.out.push_back(message(INPUT_PAGE_OPEN_FAILED, "{src}" + page));
      c.status = FAILURE;
    }
    run_case(c, root);
  }
}

// A drive whose root is empty, as a freshly formatted stick is, lists nothing
// at all, not even "." and "..": it is an empty folder all the same.
class WindowsEmptyDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_is_windows()) GTEST_SKIP() << WINDOWS_ONLY;
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) GTEST_SKIP() << "no Wine prefix to add a drive to";
    // A letter for each test, pass and code page, since they may run at once
    // in one prefix.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int kind = test == "AsTheDestination" ? 0 : test == "AsTheSource" ? 1 : 2;
    const char* wine_lang = std::getenv("PAGEMIGRATE_WINE_LANG");
    const bool second_code_page = wine_lang != nullptr && std::string_view(wine_lang) != "ja_JP.UTF-8";
    const int run = (tool_jobs() > 1 ? 1 : 0) + (second_code_page ? 2 : 0);
    letter_ = std::string(1, static_cast<char>('g' + kind * 4 + run)) + ":";
    link_ = std::string(prefix) + "/dosdevices/" + letter_;
    ::mkdir(root_.host_expand("{root}/drive").c_str(), 0755);
    ::unlink(link_.c_str());
    ASSERT_EQ(::symlink(root_.host_expand("{root}/drive").c_str(), link_.c_str()), 0) << link_;
    drive_ = std::string(1, static_cast<char>(letter_[0] - 'a' + 'A')) + ":";
  }
  void TearDown() override {
    if (!link_.empty()) ::unlink(link_.c_str());
  }

  TempRoot root_;
  std::string letter_;
  std::string link_;
  std::string drive_;
};

// What is in the root is named with one backslash after the drive, given
// with its separator or without.
TEST_F(WindowsEmptyDrive, AsTheDestination) {
  for (const std::string& destination : {drive_, drive_ + "\\"}) {
    SCOPED_TRACE(destination);
    run_case({.name = "destination",
              .args = {"{src}", destination, "{ins}"},
              .tree = base_tree({file("src/a.png", "a"), file("src/sub/b.png", "b")}),
              .out = {copy_line("{src}\\a.png", destination), mkdir_line(drive_ + "\\sub"),
                      copy_line("{src}\\sub\\b.png", drive_ + "\\sub")},
              .created = {file("drive/a.png", "a"), folder("drive/sub"), file("drive/sub/b.png", "b")}},
             root_);
    std::filesystem::remove_all(root_.host_expand("{root}/drive/sub"));
    ::unlink(root_.host_expand("{root}/drive/a.png").c_str());
  }
}

TEST_F(WindowsEmptyDrive, AsTheSource) {
  run_case({.name = "source", .args = {drive_, "{dst}", "{ins}"}, .tree = base_tree({folder("drive")})}, root_);
  const std::string source = drive_ + "\\";
  run_case({.name = "source with its separator",
            .args = {source, "{dst}", "{ins}"},
            .tree = base_tree({file("drive/a.png", "a")}),
            .out = {copy_line(drive_ + "\\a.png", "{dst}")},
            .created = {file("dst/a.png", "a")}},
           root_);
}

TEST_F(WindowsEmptyDrive, AsTheDestinationOfACheck) {
  make_tree(root_.path(), base_tree({file("src/a.png", "a")}),
            [&](std::string_view text) { return root_.host_expand(text); });
  const RunResult run = run_tool({"--check", root_.expand("{src}"), drive_, root_.expand("{ins}")});
  ASSERT_TRUE(run.started) << run.start_error;
  EXPECT_EQ(run.exit_status, SUCCESS) << escaped(run.out);
  // Nothing but the summary: no access failure before it.
  const std::string_view summary = pagemigrate::message_text(CHECK_SUMMARY);
  EXPECT_TRUE(run.out.starts_with(summary.substr(0, summary.find("%s")))) << escaped(run.out);
}

// "Z:" alone is the drive's current folder to the system, but the tool lists
// "Z:\*" and writes "Z:\name": as a source it is the drive's root, which
// holds the destination, wherever the run starts. The insert file in the
// destination would stop the run too, should the source check ever miss.
TEST(WindowsDriveAlone, IsItsRoot) {
  if (!tool_is_windows()) GTEST_SKIP() << WINDOWS_ONLY;
  const TempRoot root;
  make_tree(root.path(), base_tree({file("src/a.png", "a")}),
            [&](std::string_view text) { return root.host_expand(text); });
  const Tree before = snapshot(root.path());
  const RunResult result = run_tool({"Z:", root.expand("{dst}"), root.expand("{dst}\\p.htm")},
                                    {.working_folder = root.host_expand("{src}")});
  ASSERT_TRUE(result.started) << result.start_error;
  EXPECT_EQ(result.exit_status, FAILURE);
  EXPECT_EQ(escaped(result.out), escaped(expected_output({message(DESTINATION_INSIDE_SOURCE, "{dst}")}, root)));
  EXPECT_EQ(tree_difference(before, snapshot(root.path())), "");
}

// A folder in the "\\?\" form, which the system takes as written, is a
// folder like any other, as the source and as the destination, and is
// printed as given.
TEST(WindowsExtendedPath, IsTakenAsTheSourceAndTheDestination) {
  if (!tool_is_windows()) GTEST_SKIP() << WINDOWS_ONLY;
  run_case({.name = "extended",
            .args = {"\\\\?\\{src}", "\\\\?\\{dst}", "{ins}"},
            .tree = base_tree({file("src/a.png", "a"), file("src/sub/b.png", "b")}),
            .out = {copy_line("\\\\?\\{src}\\a.png", "\\\\?\\{dst}"), mkdir_line("\\\\?\\{dst}\\sub"),
                    copy_line("\\\\?\\{src}\\sub\\b.png", "\\\\?\\{dst}\\sub")},
            .created = {file("dst/a.png", "a"), folder("dst/sub"), file("dst/sub/b.png", "b")}});
}

// cmd reads the exit code as a signed 32-bit number: -1 is 4294967295.
TEST(WindowsExitStatus, CmdSeesZeroOrMinusOne) {
  if (!tool_is_windows()) GTEST_SKIP() << WINDOWS_ONLY;
  const std::vector<std::string> tool = tool_command();
  for (const bool succeed : {true, false}) {
    const TempRoot root;
    make_tree(root.path(), base_tree({file("src/a.png", "a")}),
              [&](std::string_view text) { return root.host_expand(text); });
    std::vector<std::string> words(tool.begin(), tool.end() - 1);
    words.insert(words.end(), {"cmd", "/c", tool_path(tool.back()), root.expand("{src}"),
                               root.expand(succeed ? "{dst}" : "{root}\\nowhere"), root.expand("{ins}"), "&", "echo",
                               "%ERRORLEVEL%"});
    const RunResult result = run_command(words, {.working_folder = root.path()});
    ASSERT_TRUE(result.started) << result.start_error;
    const std::string expected = succeed ? "0\r\n" : "-1\r\n";
    EXPECT_TRUE(result.out.ends_with(expected)) << escaped(result.out);
  }
}

}  // namespace
