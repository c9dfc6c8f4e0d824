#pragma once

#include <string_view>

namespace pagemigrate {

// Every text the tool prints besides its progress lines. The texts are
// Shift_JIS bytes; each "%s" in one receives an argument, in turn. Each is
// one line, but for the help, which follows the usage line.
enum class MessageId {
  OPTION_WRONG,
  USAGE_LINE,
  HELP_TEXT,
  VERSION_LINE,
  ARGUMENT_COUNT_WRONG,
  SOURCE_NOT_GIVEN,
  DESTINATION_NOT_GIVEN,
  INSERT_FILE_NOT_GIVEN,
  SOURCE_NAME_HAS_BLANK,
  DESTINATION_NAME_HAS_BLANK,
  FOLDER_ACCESS_FAILED,
  DESTINATION_NOT_EMPTY,
  SKIP_RECORD_COUNT_WRONG,
  DESTINATION_INSIDE_SOURCE,
  INSERT_FILE_INSIDE_DESTINATION,
  FOLDER_CREATION_FAILED,
  FILE_COPY_FAILED,
  FILE_PATH_TOO_LONG,
  FOLDER_CYCLE,
  NAME_HAS_BACKSLASH,
  INPUT_PAGE_OPEN_FAILED,
  INPUT_PAGE_READ_FAILED,
  INPUT_PAGE_CONTENT_WRONG,
  OUTPUT_PAGE_OPEN_FAILED,
  OUTPUT_PAGE_WRITE_FAILED,
  INSERT_FILE_OPEN_FAILED,
  INSERT_FILE_READ_FAILED,
  PAGE_NOT_CONVERTED,
  PAGE_CONVERTED,
  RUN_INTERRUPTED,
};

inline constexpr int MESSAGE_COUNT = static_cast<int>(MessageId::RUN_INTERRUPTED) + 1;

std::string_view message_text(MessageId id);

}  // namespace pagemigrate
