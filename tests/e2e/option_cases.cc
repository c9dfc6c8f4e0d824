#include <string>

#include "tests/e2e/e2e_cases.h"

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
      migrated("CountAfterOptions", {"-j", "4", "{src}", "{dst}", "{ins}", "2"}, 2),
      migrated("DoubleDashEndsOptions", {"-j", "2", "--", "{src}", "{dst}", "{ins}"}),

      refused("UnknownOption", {"-x", "{src}", "{dst}", "{ins}"}, "-x"),
      refused("LoneDash", {"-", "{src}", "{dst}", "{ins}"}, "-"),
      refused("UnknownAfterJobs", {"-j", "2", "--check-twice", "{src}", "{dst}", "{ins}"}, "--check-twice"),
      refused("JobsMissing", {"-j"}, "-j"),
      refused("LongJobsMissing", {"--jobs"}, "--jobs"),
      refused("JobsZero", {"-j", "0", "{src}", "{dst}", "{ins}"}, "-j 0"),
      refused("JobsPastTheLimit", {"-j1025", "{src}", "{dst}", "{ins}"}, "-j1025"),
      refused("JobsNegative", {"--jobs=-2", "{src}", "{dst}", "{ins}"}, "--jobs=-2"),
      refused("JobsNotADecimal", {"-j", "4x", "{src}", "{dst}", "{ins}"}, "-j 4x"),
      refused("JobsEmpty", {"--jobs=", "{src}", "{dst}", "{ins}"}, "--jobs="),
      // The job count is the next argument, whatever it is.
      refused("JobsTakesTheSource", {"--jobs", "{src}", "{dst}", "{ins}"}, "--jobs {src}"),
      // The count would read these as 0, and a later option word as nothing.
      refused("LongOptionAsCount", {"{src}", "{dst}", "{ins}", "--help"}, "--help"),
      refused("JobsOptionAsCount", {"{src}", "{dst}", "{ins}", "--jobs=2"}, "--jobs=2"),
      refused("LongOptionAfterCount", {"{src}", "{dst}", "{ins}", "2", "--check"}, "--check"),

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

}  // namespace
}  // namespace pagemigrate::e2e
