#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/files.h"

namespace pagemigrate::e2e {
namespace {

using enum MessageId;

const std::vector<Node> SITE = base_tree({file("src/a.png", PICTURE), file("src/p.html", PAGE)});

// What SITE migrates to, with the page given this many line-break tags.
Case migrated(std::string name, std::vector<std::string> args, int line_breaks = 0) {
  return {.name = std::move(name),
          .args = std::move(args),
          .tree = SITE,
          .out = {copy_line("{src}\\a.png", "{dst}"), message(PAGE_CONVERTED, "{src}\\p.html")},
          .created = {file("dst/a.png", PICTURE), file("dst/p.html", converted_page(line_breaks))}};
}

// Refused with the option's message and the usage line, nothing made.
Case refused(std::string name, std::vector<std::string> args, std::string shown) {
  return {.name = std::move(name),
          .args = std::move(args),
          .tree = SITE,
          .out = {message(OPTION_WRONG, std::move(shown)), message(USAGE_LINE)},
          .status = FAILURE};
}

// A whole line as the tool prints it, not made from its tables.
Out line(std::string text) { return {std::nullopt, std::move(text)}; }

// Answered before anything else is looked at: exit 0, nothing made.
Case answered(std::string name, std::vector<std::string> args, std::vector<Out> out) {
  return {.name = std::move(name), .args = std::move(args), .tree = SITE, .out = std::move(out)};
}

// The exit status as the build at hand has it: -1 for an interruption on Windows.
const std::vector<Out> HELP = {message(USAGE_LINE), message(HELP_TEXT),
                               message(tool_is_windows() ? HELP_EXIT_STATUS_WINDOWS : HELP_EXIT_STATUS),
                               message(tool_is_windows() ? HELP_EXAMPLE_WINDOWS : HELP_EXAMPLE)};
const std::vector<Out> VERSION = {line("pagemigrate " PAGEMIGRATE_VERSION "\n")};

std::vector<Case> help_and_version_cases() {
  return {
      answered("HelpShort", {"-h"}, HELP),
      answered("HelpLong", {"--help"}, HELP),
      answered("HelpBeforeArguments", {"--help", "{src}", "{dst}", "{ins}"}, HELP),
      // Help wins over an option that would be refused, before or after it.
      answered("HelpAfterUnknownOption", {"--bogus", "--help", "{src}", "{dst}", "{ins}"}, HELP),
      answered("HelpAfterJobsZero", {"-j", "0", "-h"}, HELP),
      answered("HelpAfterCheck", {"--check", "--help", "{src}", "{dst}", "{ins}"}, HELP),
      answered("VersionShort", {"-V"}, VERSION),
      answered("VersionLong", {"--version", "{src}", "{dst}", "{ins}"}, VERSION),
      // Of the two, the first given.
      answered("VersionBeforeHelp", {"--version", "--help"}, VERSION),
      answered("HelpBeforeVersion", {"-h", "-V"}, HELP),
      // Past "--" it is an argument like any other.
      {.name = "HelpAfterDoubleDash",
       .args = {"--", "--help"},
       .tree = SITE,
       .out = {message(ARGUMENT_COUNT_WRONG)},
       .status = FAILURE},
      {.name = "WindowsHelpAfterDoubleDash",
       .args = {"--", "/?"},
       .tree = SITE,
       .out = {message(ARGUMENT_COUNT_WRONG)},
       .status = FAILURE},
  };
}

PAGEMIGRATE_E2E_CASES(HelpAndVersion, help_and_version_cases());

// Options are read at the front only, up to "--" or the first argument that
// is none, and are not counted with the arguments.
std::vector<Case> option_cases() {
  std::vector<Case> cases = {
      migrated("JobsSeparate", {"-j", "3", "{src}", "{dst}", "{ins}"}),
      migrated("JobsJoined", {"-j3", "{src}", "{dst}", "{ins}"}),
      migrated("JobsLongWithEquals", {"--jobs=3", "{src}", "{dst}", "{ins}"}),
      migrated("JobsLongSeparate", {"--jobs", "3", "{src}", "{dst}", "{ins}"}),
      migrated("JobsAtTheLimits", {"-j", "1", "-j1024", "{src}", "{dst}", "{ins}"}),
      migrated("JobsWithLeadingZeros", {"-j", "0002", "{src}", "{dst}", "{ins}"}),
      // Its value counts, not its length.
      migrated("JobsWithMoreZerosThan64BitsHold", {"--jobs=000000000000000000000003", "{src}", "{dst}", "{ins}"}),
      migrated("CountAfterOptions", {"-j", "4", "{src}", "{dst}", "{ins}", "2"}, 2),
      migrated("DoubleDashEndsOptions", {"-j", "2", "--", "{src}", "{dst}", "{ins}"}),
      // Flushed to the disk first, the same log and tree.
      migrated("Sync", {"--sync", "{src}", "{dst}", "{ins}", "2"}, 2),
      migrated("SyncWithJobs", {"-j", "3", "--sync", "{src}", "{dst}", "{ins}"}),

      refused("UnknownOption", {"-x", "{src}", "{dst}", "{ins}"}, "-x"),
      refused("LoneDash", {"-", "{src}", "{dst}", "{ins}"}, "-"),
      refused("UnknownAfterJobs", {"-j", "2", "--check-twice", "{src}", "{dst}", "{ins}"}, "--check-twice"),
      refused("JobsMissing", {"-j"}, "-j"),
      refused("LongJobsMissing", {"--jobs"}, "--jobs"),
      refused("JobsZero", {"-j", "0", "{src}", "{dst}", "{ins}"}, "-j 0"),
      refused("JobsPastTheLimit", {"-j1025", "{src}", "{dst}", "{ins}"}, "-j1025"),
      refused("JobsNegative", {"--jobs=-2", "{src}", "{dst}", "{ins}"}, "--jobs=-2"),
      // Past what 32 or 64 bits hold; wrapped, the first two would read 1.
      refused("JobsPast32Bits", {"-j", "4294967297", "{src}", "{dst}", "{ins}"}, "-j 4294967297"),
      refused("JobsPast64Bits", {"--jobs=18446744073709551617", "{src}", "{dst}", "{ins}"},
              "--jobs=18446744073709551617"),
      refused("JobsOfTwentyDigits", {"-j", "99999999999999999999", "{src}", "{dst}", "{ins}"},
              "-j 99999999999999999999"),
      refused("JobsNotADecimal", {"-j", "4x", "{src}", "{dst}", "{ins}"}, "-j 4x"),
      refused("JobsEmpty", {"--jobs=", "{src}", "{dst}", "{ins}"}, "--jobs="),
      // The job count is the next argument, whatever it is.
      refused("JobsTakesTheSource", {"--jobs", "{src}", "{dst}", "{ins}"}, "--jobs {src}"),
      // The count would read these as 0, and a later option word as nothing.
      refused("LongOptionAsCount", {"{src}", "{dst}", "{ins}", "--help"}, "--help"),
      refused("JobsOptionAsCount", {"{src}", "{dst}", "{ins}", "--jobs=2"}, "--jobs=2"),
      refused("LongOptionAfterCount", {"{src}", "{dst}", "{ins}", "2", "--check"}, "--check"),
      refused("ShortHelpAsCount", {"{src}", "{dst}", "{ins}", "-h"}, "-h"),
      refused("ShortVersionAsCount", {"{src}", "{dst}", "{ins}", "-V"}, "-V"),
      refused("ShortJobsAfterCount", {"{src}", "{dst}", "{ins}", "2", "-j", "3"}, "-j"),
      refused("JoinedJobsAfterCount", {"{src}", "{dst}", "{ins}", "2", "-j3"}, "-j3"),
      refused("SummaryAsCount", {"{src}", "{dst}", "{ins}", "--summary"}, "--summary"),
      refused("SyncAsCount", {"{src}", "{dst}", "{ins}", "--sync"}, "--sync"),
      // A check writes nothing to flush.
      refused("CheckWithSync", {"--check", "--sync", "{src}", "{dst}", "{ins}"}, "--sync"),
      // Counts that look like options keep their reading, and other words
      // after the count stay ignored.
      migrated("MinusZeroIsACount", {"{src}", "{dst}", "{ins}", "-0"}),
      migrated("PlusThreeIsACount", {"{src}", "{dst}", "{ins}", "+3"}, 3),
      migrated("OtherWordsAfterTheCountIgnored", {"{src}", "{dst}", "{ins}", "2", "-jx", "-x"}, 2),

      {.name = "OptionsAreNotCounted",
       .args = {"-j", "2", "{src}", "{dst}"},
       .tree = SITE,
       .out = {message(ARGUMENT_COUNT_WRONG)},
       .status = FAILURE},
      {.name = "OnlyOptions",
       .args = {"-j", "2", "--"},
       .tree = SITE,
       .out = {message(ARGUMENT_COUNT_WRONG)},
       .status = FAILURE},
      // Past the first argument that is none, "-j" is a destination folder.
      {.name = "OptionsOnlyAtTheFront",
       .args = {"{src}", "-j", "{ins}"},
       .tree = SITE,
       .out = {message(FOLDER_ACCESS_FAILED, "-j\\*")},
       .status = FAILURE},
  };
  // A source folder whose name begins with "-", given after "--" or as "./-name".
  const std::vector<Node> dash_site = {folder("-src"), folder("dst"), file("insert.txt", "<P>new menu</P>\n"),
                                       file("-src/a.png", PICTURE)};
  for (const auto& [name, source] : {std::pair{"DashSourceAfterDoubleDash", "-src"}, {"DashSourceAsPath", "./-src"}}) {
    std::vector<std::string> args = {source, "{dst}", "{ins}"};
    if (std::string_view(source) == "-src") args.insert(args.begin(), "--");
    cases.push_back({.name = name,
                     .args = args,
                     .tree = dash_site,
                     .out = {copy_line(std::string(source) + "\\a.png", "{dst}")},
                     .created = {file("dst/a.png", PICTURE)}});
  }
  return cases;
}

PAGEMIGRATE_E2E_CASES(Options, option_cases());

constexpr std::string_view LOCALE_IS_POSIX = "the Windows build prints the code page's Shift_JIS whatever the locale";

// The refusal of "-x" under these changes to LC_ALL=C: in UTF-8, as written
// here, or as the stored Shift_JIS.
Case refused_in_locale(std::string name, std::vector<std::string> environment, bool utf8) {
  Case c = refused(std::move(name), {"-x", "{src}", "{dst}", "{ins}"}, "-x");
  if (utf8) {
    c.out = {line("オプション（-x）が正しくありません。\n"),
             line("使い方: pagemigrate [オプション] 移行前のフォルダ 移行先のフォルダ 挿入ファイル "
                  "[読み飛ばしレコード数]\n")};
  }
  c.environment = std::move(environment);
  c.not_on_windows = LOCALE_IS_POSIX;
  return c;
}

// The texts follow the code set of the locale the variables give; the bare
// names remove what the runner or the caller set.
std::vector<Case> locale_cases() {
  return {
      refused_in_locale("Utf8Locale", {"LC_ALL=C.UTF-8"}, true),
      // Not installed: setlocale fails, and the name says what the terminal reads.
      refused_in_locale("UninstalledUtf8LangByName", {"LC_ALL", "LC_CTYPE", "LANG=xx_YY.UTF-8"}, true),
      refused_in_locale("UninstalledUtf8ByLowerCaseName", {"LC_ALL=xx_YY.utf8"}, true),
      refused_in_locale("CLocaleOverUtf8Lang", {"LANG=C.UTF-8"}, false),
      refused_in_locale("CtypeOverUtf8Lang", {"LC_ALL", "LC_CTYPE=C", "LANG=C.UTF-8"}, false),
      // The name's Shift_JIS bytes ("あ") go out as they are, among UTF-8 text.
      {.name = "Utf8LocaleKeepsPathBytes",
       .tree = base_tree({file("src/\x82\xa0.html", PAGE)}),
       .out = {line("{src}\\\x82\xa0.htmlを変換しました。\n")},
       .created = {file("dst/\x82\xa0.html", converted_page(0))},
       .environment = {"LC_ALL=C.UTF-8"},
       .not_on_windows = LOCALE_IS_POSIX},
  };
}

PAGEMIGRATE_E2E_CASES(Locale, locale_cases());

// "/?", as Windows tools are asked for help, where the first argument stands;
// refused where the count stands. Not rows of the tables, whose paths get the
// Windows build's separators, "/" turned into "\\".
TEST(WindowsHelpWord, AnswersWhereTheFirstArgumentStandsAndIsRefusedAsTheCount) {
  const TempRoot root;
  make_tree(root.path(), SITE, [&](std::string_view text) { return root.host_expand(text); });
  const Tree before = snapshot(root.path());
  const std::string src = root.expand("{src}");
  const std::string dst = root.expand("{dst}");
  const std::string ins = root.expand("{ins}");
  const std::string help = expected_output(HELP, root);
  // Its argument as given: expanding it would turn its "/" into "\\" for Windows.
  const std::string refused_text =
      testing::with_crlf(format_message(OPTION_WRONG, "/?") + format_message(USAGE_LINE, ""));
  struct Row {
    std::vector<std::string> args;
    const std::string& out;
    int status;
  };
  const std::vector<Row> rows = {{{"/?"}, help, SUCCESS},
                                 {{"/?", src, dst, ins}, help, SUCCESS},
                                 {{src, dst, ins, "/?"}, refused_text, FAILURE},
                                 {{src, dst, ins, "2", "/?"}, refused_text, FAILURE}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    const RunResult run = run_tool(row.args);
    ASSERT_TRUE(run.started) << run.start_error;
    EXPECT_EQ(run.exit_status, row.status);
    EXPECT_EQ(escaped(run.out), escaped(row.out));
  }
  EXPECT_EQ(tree_difference(before, snapshot(root.path())), "") << "nothing is made";
}

// A verify writes nothing to flush either. Not a row of the option table,
// whose check of each refusal puts --check in front, which --verify refuses
// first.
TEST(Sync, RefusedWithVerify) {
  run_case(refused("VerifyWithSync", {"--verify", "--sync", "{src}", "{dst}", "{ins}"}, "--sync"));
}

}  // namespace
}  // namespace pagemigrate::e2e
