/*
 * Runs one whole string through iconv in a single call, with a small owner that closes the handle
 * on return.
 */
#include "tests/support/text_encoding.h"

#include <iconv.h>

namespace pagemigrate::testing {
namespace {

// Closes the conversion on every way out.
class Conversion {
 public:
  Conversion(const char* to, const char* from) : handle_(::iconv_open(to, from)) {}
  ~Conversion() {
    // A failed open leaves the value -1, which must not be passed to iconv_close.
    if (ok()) ::iconv_close(handle_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

std::optional<std::string> converted(std::string_view text, const char* to, const char* from) {
  const Conversion conversion(to, from);
  if (!conversion.ok()) return std::nullopt;
  // iconv takes a pointer to writable chars and moves it, hence the copy.
  std::string in(text);
  // No encoding here takes more than four bytes a byte of another.
  std::string out(text.size() * 4 + 1, '\0');
  char* in_next = in.data();
  std::size_t in_left = in.size();
  char* out_next = out.data();
  std::size_t out_left = out.size();
  if (::iconv(conversion.get(), &in_next, &in_left, &out_next, &out_left) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  // out_left is the room not used, so 3 input bytes with 2 written shrink 13 to 2.
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace pagemigrate::testing
