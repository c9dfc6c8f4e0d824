#include "platform/posix/native_path_posix.h"

#include <algorithm>

namespace pagemigrate::platform {

std::string native_path(std::string_view path) {
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::string native_folder(std::string_view folder) { return folder.empty() ? "/" : native_path(folder); }

std::string native_folder_of_pattern(std::string_view pattern) {
  constexpr std::string_view WILDCARD = "\\*";
  if (pattern.ends_with(WILDCARD)) pattern.remove_suffix(WILDCARD.size());
  // "\*" alone lists the root, as it does on the home platform.
  return native_folder(pattern);
}

}  // namespace pagemigrate::platform
