#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_case.h"

namespace pagemigrate::e2e {

using namespace std::string_view_literals;

// A page with a block to replace and a body line below it.
inline constexpr std::string_view PAGE =
    "<HTML>\n<!--PELMAR start-->\n<P>old menu</P>\n<!--PELMAR end-->\n"
    "<BODY bgcolor=white>\n<P>text</P>\n</BODY>\n</HTML>\n";
// PAGE migrated with the insert file of base_tree().
std::string converted_page(int line_breaks);
// A page without a block: CR dropped and put back, no line break added at the end.
inline constexpr std::string_view PLAIN_PAGE = "<HTML>\r\n<BODY>\n<P>no block</P>\n</HTML>";
inline constexpr std::string_view PLAIN_PAGE_MIGRATED = "<HTML>\r\n<BODY>\r\n<P>no block</P>\r\n</HTML>";
// Bytes a text conversion would damage: CR, LF, the end-of-file mark, NUL.
inline constexpr std::string_view PICTURE = "\x89PNG\r\n\x1a\n\0\xff\r\r\n"sv;

// Why a case cannot run against the Windows build, where cases of more
// than one table share the reason.
inline constexpr std::string_view WINE_DROPS_DANGLING_LINKS = "Wine leaves a dangling symbolic link out of the listing";
inline constexpr std::string_view NO_PERMISSION_BITS_ON_WINDOWS = "Windows files carry no POSIX permission bits";

// Each case shows under its own name in the test list.
inline std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

}  // namespace pagemigrate::e2e

// Registers a table of cases, each a test of its own named after it:
// e2e.Cases/<suite>.Runs/<case name>; and, for each failing case that
// reading can show, its check: e2e.Checks/<suite>Check.Reports/<case name>.
// Written once, below the table.
#define PAGEMIGRATE_E2E_CASES(suite, table)                                                          \
  class suite : public ::testing::TestWithParam<::pagemigrate::e2e::Case> {};                        \
  TEST_P(suite, Runs) { ::pagemigrate::e2e::run_case(GetParam()); }                                  \
  INSTANTIATE_TEST_SUITE_P(Cases, suite, ::testing::ValuesIn(table), ::pagemigrate::e2e::case_name); \
  class suite##Check : public ::testing::TestWithParam<::pagemigrate::e2e::Case> {};                 \
  GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(suite##Check);                                       \
  TEST_P(suite##Check, Reports) { ::pagemigrate::e2e::run_check_of(GetParam()); }                    \
  INSTANTIATE_TEST_SUITE_P(Checks, suite##Check,                                                     \
                           ::testing::ValuesIn(::pagemigrate::e2e::failures_a_check_shows(table)),   \
                           ::pagemigrate::e2e::case_name)
