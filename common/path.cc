#include "common/path.h"

namespace pagemigrate {

std::string child_path(std::string_view parent, std::string_view name) {
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent).append(1, '\\').append(name);
  return path;
}

std::string listing_pattern(std::string_view folder) { return child_path(folder, "*"); }

bool is_dot_entry(std::string_view name) { return name == "." || name == ".."; }

}  // namespace pagemigrate
