/*
 * Builds progress lines as a verb and its paths, parted by single spaces and ended by a line feed,
 * without quoting.
 */
#include "driver/progress_line.h"

namespace pagemigrate {

std::string folder_progress_line(std::string_view destination_path) {
  std::string line("MKDIR ");
  line.append(destination_path).append("\n");
  return line;
}

std::string copy_progress_line(std::string_view source_path, std::string_view destination_dir) {
  std::string line("COPY ");
  line.append(source_path).append(" ").append(destination_dir).append("\n");
  return line;
}

}  // namespace pagemigrate
