#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace pagemigrate::platform {

// The tool's paths and log are Shift_JIS bytes whatever code page the
// system runs in; only the wide calls read them the same everywhere.
inline constexpr UINT SHIFT_JIS = 932;

// Nothing where the bytes are not Shift_JIS.
std::optional<std::wstring> wide_from_shift_jis(std::string_view bytes);

// Each character with no Shift_JIS form is written "<U+00E9>": no Windows
// name holds '<', so a name shown so can never open something else, and it
// is never guessed at with '?' or a look-alike.
std::string shift_jis_from_wide(std::wstring_view text);

// For a person to read: bytes that are no Shift_JIS come out as the
// system's replacement rather than stopping the line.
std::wstring readable_wide(std::string_view bytes);

}  // namespace pagemigrate::platform
