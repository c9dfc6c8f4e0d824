// Writes the message texts the tool holds, as their Shift_JIS bytes, so that
// the manual can be checked against the tool itself: with "help", the help
// text alone; else every other text, one line each.
#include <cstdio>
#include <string_view>

#include "common/messages.h"

// The help as a POSIX system prints it, which the manual shows; the Windows
// build's exit status lines are the README's.
bool is_help(pagemigrate::MessageId id) {
  using pagemigrate::MessageId;
  return id == MessageId::HELP_TEXT || id == MessageId::HELP_EXIT_STATUS || id == MessageId::HELP_EXAMPLE;
}

int main(int argc, char** argv) {
  using pagemigrate::MessageId;
  const bool help = argc > 1 && std::string_view(argv[1]) == "help";
  for (int i = 0; i < pagemigrate::MESSAGE_COUNT; ++i) {
    const auto id = static_cast<MessageId>(i);
    if (id == MessageId::HELP_EXIT_STATUS_WINDOWS || id == MessageId::HELP_EXAMPLE_WINDOWS || is_help(id) != help) {
      continue;
    }
    const std::string_view text = pagemigrate::message_text(id);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return 1;
    // A status line, redrawn in place, ends in no line feed of its own.
    if (!text.ends_with('\n') && std::fputc('\n', stdout) == EOF) return 1;
  }
  return std::fclose(stdout) == 0 ? 0 : 1;
}
