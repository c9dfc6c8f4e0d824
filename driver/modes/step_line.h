#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/messages.h"
#include "driver/steps/step.h"

namespace pagemigrate {

// Not a shell's command line: the longest copy line, its LF counted, for which a file is copied.
inline constexpr std::size_t COMMAND_LINE_LIMIT = 256;

std::string folder_step_line(std::string_view destination_path);

std::string copy_step_line(std::string_view source_path, std::string_view destination_dir);

/// The lines of an update's changes beside the migration's: an entry
/// removed, a file's or a folder removed, and bits given to an entry whose
/// content is as the migration makes it.
std::string removal_step_line(std::string_view destination_path, bool is_folder);
std::string bits_step_line(std::string_view destination_path);

/// The line printed before the step's work where steps are done in turn:
/// made from the step when it is printed, so nothing that keeps a step keeps
/// its line. Empty for a step that has none.
std::string step_line_of(const Step& step);

/// A copy whose copy line would pass COMMAND_LINE_LIMIT is refused, for
/// every mode that prints the line or tells what the migration would print.
std::optional<MessageId> copy_line_refusal(const Step& step);

}  // namespace pagemigrate
