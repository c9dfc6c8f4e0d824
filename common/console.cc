#include "common/console.h"

#include "common/crlf.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

bool console_write_failed = false;

}  // namespace

std::string format_message(MessageId id, std::initializer_list<std::string_view> arguments) {
  std::string_view text = message_text(id);
  std::string formatted;
  auto argument = arguments.begin();
  for (;;) {
    const auto slot = text.find("%s");
    if (slot == std::string_view::npos) break;
    formatted.append(text.substr(0, slot));
    if (argument != arguments.end()) formatted.append(*argument++);
    text.remove_prefix(slot + 2);
  }
  return formatted.append(text);
}

bool print_text(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  append_crlf_text(line, text);
  if (platform::write_standard_output(line)) return true;
  console_write_failed = true;
  return false;
}

void print_message(MessageId id, std::string_view path) { print_text(format_message(id, {path})); }

bool console_failed() { return console_write_failed; }

}  // namespace pagemigrate
