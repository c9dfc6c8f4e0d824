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

std::vector<Case> startup_cases();
std::vector<Case> option_cases();
std::vector<Case> skip_record_count_cases();
std::vector<Case> insert_file_cases();
std::vector<Case> walk_cases();
std::vector<Case> link_cases();
std::vector<Case> permission_bit_cases();
std::vector<Case> fault_cases();
std::vector<Case> full_destination_cases();

// Each case shows under its own name in the test list.
inline std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

}  // namespace pagemigrate::e2e
