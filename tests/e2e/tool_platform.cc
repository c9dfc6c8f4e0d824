#include "tests/e2e/tool_platform.h"

#include <algorithm>
#include <cstdlib>

#include "tests/support/text_encoding.h"

namespace pagemigrate::e2e {
namespace {

std::optional<std::string> sjis_to_utf8(std::string_view bytes) { return testing::converted(bytes, "UTF-8", "CP932"); }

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
