/*
 * Builds the text lines that stand for steps in the log, each ended by LF, and measures the copy
 * line to refuse a copy whose line is too long.
 */
#include "driver/modes/step_line.h"

namespace pagemigrate {

std::string folder_step_line(std::string_view destination_path) {
  std::string line("MKDIR ");
  line.append(destination_path).append("\n");
  return line;
}

std::string copy_step_line(std::string_view source_path, std::string_view destination_dir) {
  std::string line("COPY ");
  line.append(source_path).append(" ").append(destination_dir).append("\n");
  return line;
}

std::string removal_step_line(std::string_view destination_path, bool is_folder) {
  std::string line(is_folder ? "RMDIR " : "DEL ");
  line.append(destination_path).append("\n");
  return line;
}

std::string bits_step_line(std::string_view destination_path) {
  std::string line("ATTRIB ");
  line.append(destination_path).append("\n");
  return line;
}

std::string step_line_of(const Step& step) {
  switch (step.kind) {
    case StepKind::MAKE_FOLDER:
      // The top folder is there already.
      return step.top_folder ? std::string() : folder_step_line(step.destination_path);
    case StepKind::COPY_FILE:
      // Names the folder that receives the copy, not the copy's own path.
      return step.folder ? copy_step_line(step.source_path, step.folder->destination_folder()) : std::string();
    // An empty line makes the update print a converted page's report instead.
    case StepKind::FOLDER_DONE:
    case StepKind::CONVERT_PAGE:
    case StepKind::WALK_FAILURE:
      break;
  }
  return {};
}

// The line is made again when printed, the same way.
std::optional<MessageId> copy_line_refusal(const Step& step) {
  // "COPY ", the space and the LF take 7 bytes, so the two paths may share 249: that makes 256 and
  // passes, 250 is refused. An empty line passes too.
  if (step.kind != StepKind::COPY_FILE || step_line_of(step).size() <= COMMAND_LINE_LIMIT) return std::nullopt;
  return MessageId::FILE_PATH_TOO_LONG;
}

}  // namespace pagemigrate
