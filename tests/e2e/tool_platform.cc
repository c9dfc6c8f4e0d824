#include "tests/e2e/tool_platform.h"

#include <iconv.h>

#include <algorithm>
#include <cstdlib>

namespace pagemigrate::e2e {
namespace {

// Closes the conversion on every way out.
class Conversion {
 public:
  Conversion(const char* to, const char* from) : handle_(::iconv_open(to, from)) {}
  ~Conversion() {
    if (ok()) ::iconv_close(handle_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

std::optional<std::string> sjis_to_utf8(std::string_view bytes) {
  const Conversion conversion("UTF-8", "CP932");
  if (!conversion.ok()) return std::nullopt;
  std::string in(bytes);
  std::string out(bytes.size() * 3 + 1, '\0');
  char* in_next = in.data();
  std::size_t in_left = in.size();
  char* out_next = out.data();
  std::size_t out_left = out.size();
  if (::iconv(conversion.get(), &in_next, &in_left, &out_next, &out_left) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

bool tool_is_windows() {
  const char* platform = std::getenv("PAGEMIGRATE_TOOL_PLATFORM");
  return platform != nullptr && std::string_view(platform) == "win32";
}

std::string tool_path(std::string_view host_path) {
  if (!tool_is_windows()) return std::string(host_path);
  std::string path = host_path.starts_with('/') ? "Z:" : "";
  path.append(host_path);
  return with_tool_separators(std::move(path));
}

std::string with_tool_separators(std::string text) {
  if (tool_is_windows()) std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::optional<std::string> host_spelling(std::string_view table_name) {
  if (!tool_is_windows()) return std::string(table_name);
  return sjis_to_utf8(table_name);
}

}  // namespace pagemigrate::e2e
