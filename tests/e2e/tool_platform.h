#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pagemigrate::e2e {

// The tool is built as the tests are. Under the sanitizers, the check of a
// vptr opens a pipe, and with no handle left it reports a fault that is not
// there: a run held to a few handles cannot be judged that way.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
inline constexpr bool UNDER_ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
inline constexpr std::string_view SANITIZERS_NEED_HANDLES =
    "the sanitizers' runtime needs more handles than the limit leaves";

// The cases run against the POSIX build, or against the Windows build under
// Wine when PAGEMIGRATE_TOOL_PLATFORM is "win32". The tables are the same for
// both; what differs is how a path is written for the tool and how a name is
// spelt on the host's disk.
bool tool_is_windows();

// A path the tests composed on the host, as the tool is given it and prints
// it: unchanged for POSIX; for Windows on Wine's drive Z: with backslashes,
// so "/tmp/t/src" reads "Z:\tmp\t\src".
std::string tool_path(std::string_view host_path);

// A table's text with the '/' between names as the tool's separator: the
// backslash for Windows.
std::string with_tool_separators(std::string text);

// A name from a table or an argument (Shift_JIS bytes) as the host spells
// it: for Windows, Wine keeps names as UTF-8 on disk and takes its command
// line in UTF-8, and shows both to the tool in code page 932. Nothing when
// the bytes have no such spelling. For Windows, "<U+00E9>" stands for that
// character, as the tool writes one with no Shift_JIS form: a table names
// café.png on the host as "caf<U+00E9>.png", the very path the tool prints.
std::optional<std::string> host_spelling(std::string_view table_name);

}  // namespace pagemigrate::e2e
