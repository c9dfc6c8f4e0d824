#pragma once

#include <string>
#include <string_view>

#include "common/messages.h"

namespace pagemigrate {

// The message text with its "%s" replaced by path, byte for byte; nothing
// else in the text or the path is interpreted.
std::string format_message(MessageId id, std::string_view path);

// Sends one line to standard output at once, each LF as CR LF, so a log
// redirected to a file holds every step that was done before a crash.
void print_text(std::string_view text);

void print_message(MessageId id, std::string_view path = {});

// True once any write to standard output has failed; the run then cannot
// claim success, since its log is incomplete.
bool console_failed();

}  // namespace pagemigrate
