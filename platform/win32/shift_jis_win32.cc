/*
 * Converts between the tool's Shift_JIS bytes and UTF-16, strictly for paths and leniently for
 * text to be read. Both directions ask the system for the length first, then fill a string of that
 * size. Names coming from the system are tried whole, and only if that fails taken character by
 * character, with a visible code point for what has no Shift_JIS form.
 */
#include "platform/win32/shift_jis_win32.h"

#include <climits>
#include <cstdio>

namespace pagemigrate::platform {
namespace {

std::optional<std::wstring> to_wide(std::string_view bytes, DWORD flags) {
  // The system call fails on a length of zero, so empty text is answered here as a success.
  if (bytes.empty()) return std::wstring();
  if (bytes.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(bytes.size());
  const int units = ::MultiByteToWideChar(SHIFT_JIS, flags, bytes.data(), size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (::MultiByteToWideChar(SHIFT_JIS, flags, bytes.data(), size, wide.data(), units) != units) return std::nullopt;
  return wide;
}

// Nothing where a character of text has no Shift_JIS form; no best fit, so
// é never becomes e.
std::optional<std::string> exactly_shift_jis(std::wstring_view text) {
  if (text.empty()) return std::string();
  // A unit gives at most two bytes, so half of INT_MAX keeps the byte count within an int.
  if (text.size() > INT_MAX / 2) return std::nullopt;
  const int size = static_cast<int>(text.size());
  BOOL defaulted = FALSE;
  const int bytes =
      ::WideCharToMultiByte(SHIFT_JIS, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, nullptr, &defaulted);
  // The call succeeds even when it puts in a default character; only defaulted tells that
  // something was lost.
  if (bytes <= 0 || defaulted) return std::nullopt;
  std::string converted(static_cast<std::size_t>(bytes), '\0');
  if (::WideCharToMultiByte(SHIFT_JIS, WC_NO_BEST_FIT_CHARS, text.data(), size, converted.data(), bytes, nullptr,
                            &defaulted) != bytes ||
      defaulted) {
    return std::nullopt;
  }
  return converted;
}

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string shown_code_point(std::wstring_view character) {
  unsigned long code = character[0];
  if (character.size() == 2)
    code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned long>(character[1]) - 0xDC00);
  char shown[16];
  std::snprintf(shown, sizeof shown, "<U+%04lX>", code);
  return shown;
}

}  // namespace

std::optional<std::wstring> wide_from_shift_jis(std::string_view bytes) { return to_wide(bytes, MB_ERR_INVALID_CHARS); }

std::string shift_jis_from_wide(std::wstring_view text) {
  if (std::optional<std::string> whole = exactly_shift_jis(text)) return *whole;
  // Character by character only for the rare name that needs it.
  std::string converted;
  for (std::size_t i = 0; i < text.size();) {
    // A surrogate pair is kept together as one character; a surrogate without its partner is taken
    // alone, so the loop still moves on.
    const std::size_t length =
        is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1]) ? 2 : 1;
    const std::wstring_view character = text.substr(i, length);
    const std::optional<std::string> bytes = exactly_shift_jis(character);
    converted += bytes ? *bytes : shown_code_point(character);
    i += length;
  }
  return converted;
}

// Without MB_ERR_INVALID_CHARS bad bytes do not fail the call; if it fails all the same, the text
// is empty.
std::wstring readable_wide(std::string_view bytes) { return to_wide(bytes, 0).value_or(std::wstring()); }

}  // namespace pagemigrate::platform
