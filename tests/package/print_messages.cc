// Writes every message text the tool holds, as its Shift_JIS bytes, one line
// each, so that the manual can be checked against the tool itself.
#include <cstdio>

#include "common/messages.h"

int main() {
  for (int i = 0; i < pagemigrate::MESSAGE_COUNT; ++i) {
    const std::string_view text = pagemigrate::message_text(static_cast<pagemigrate::MessageId>(i));
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return 1;
  }
  return std::fclose(stdout) == 0 ? 0 : 1;
}
