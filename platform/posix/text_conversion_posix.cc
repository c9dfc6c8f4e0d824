#include <iconv.h>

#include <string>

#include "platform/platform.h"

namespace pagemigrate::platform {

std::optional<std::string> shift_jis_to_utf8(std::string_view text) {
  // "SHIFT_JIS" would turn 0x5C into the yen sign; code page 932 keeps it
  // the backslash that Windows shows.
  const iconv_t converter = ::iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(text);
  // No character grows past three bytes: a half-width kana's one byte does.
  std::string out(in.size() * 3, '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  const bool converted = ::iconv(converter, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1);
  ::iconv_close(converter);
  if (!converted) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace pagemigrate::platform
