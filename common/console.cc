#include "common/console.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "common/crlf.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

bool console_write_failed = false;

// Every text in UTF-8, in the order of MessageId; empty while the stored
// Shift_JIS goes out.
std::vector<std::string> utf8_texts;

std::string_view console_text(MessageId id) {
  return utf8_texts.empty() ? message_text(id) : utf8_texts[static_cast<std::size_t>(id)];
}

}  // namespace

bool print_texts_in_utf8(bool utf8) {
  utf8_texts.clear();
  if (!utf8) return false;
  std::vector<std::string> texts;
  texts.reserve(MESSAGE_COUNT);
  for (int i = 0; i < MESSAGE_COUNT; ++i) {
    std::optional<std::string> text = platform::shift_jis_to_utf8(message_text(static_cast<MessageId>(i)));
    // A log partly in one encoding and partly in the other reads in neither.
    if (!text) return false;
    texts.push_back(std::move(*text));
  }
  utf8_texts = std::move(texts);
  return true;
}

std::string format_message(MessageId id, std::initializer_list<std::string_view> arguments) {
  std::string_view text = console_text(id);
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

bool print_message_at_once(MessageId id) {
  std::string line;
  append_crlf_text(line, format_message(id, {}));
  return platform::write_standard_output_at_once(line);
}

bool console_failed() { return console_write_failed; }

}  // namespace pagemigrate
