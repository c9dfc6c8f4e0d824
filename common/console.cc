/*
 * Builds message texts in the chosen encoding, writes them to standard output with CR LF endings,
 * and measures text in terminal columns. A message goes from print_message through format_message
 * to print_text, which puts the sharer's callbacks around the platform write and remembers a
 * failure for console_failed. The table of UTF-8 texts has no lock, so it must be settled before
 * other threads format messages.
 */
#include "common/console.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "common/crlf.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

// Nothing resets this, so a later good write cannot hide a lost line.
bool console_write_failed = false;
std::atomic<LogTerminalSharer*> log_terminal_sharer{nullptr};

// Every text in UTF-8, in the order of MessageId; empty while the stored
// Shift_JIS goes out.
std::vector<std::string> utf8_texts;

std::string_view console_text(MessageId id) {
  return utf8_texts.empty() ? message_text(id) : utf8_texts[static_cast<std::size_t>(id)];
}

}  // namespace

bool print_texts_in_utf8(bool utf8) {
  // Emptying the table first means a failed conversion leaves the stored texts in use.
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

// Slots without an argument become empty and spare arguments are ignored: "a%sb%s" with "x" gives
// "axb". The search resumes behind each slot in the template, so a "%s" inside an argument stays
// as it is.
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
  LogTerminalSharer* const sharer = log_terminal_sharer.load(std::memory_order_acquire);
  if (sharer != nullptr) sharer->before_log_write();
  const bool written = platform::write_standard_output(line);
  // Called after a failed write too, so each before_log_write has its partner.
  if (sharer != nullptr) sharer->after_log_write();
  if (!written) console_write_failed = true;
  return written;
}

namespace {

class StandardOutputLog final : public Log {
 public:
  // The qualified name matters: unqualified, the member would call itself without end.
  bool print_text(std::string_view text) override { return pagemigrate::print_text(text); }
  bool print_message_at_once(MessageId id) override { return pagemigrate::print_message_at_once(id); }
};

}  // namespace

Log& standard_output_log() {
  static StandardOutputLog log;
  return log;
}

void print_message(MessageId id, std::string_view path) { print_text(format_message(id, {path})); }

// Goes round print_text: the sharer is not told, and a dropped line does not count for
// console_failed.
bool print_message_at_once(MessageId id) {
  std::string line;
  append_crlf_text(line, format_message(id, {}));
  return platform::write_standard_output_at_once(line);
}

bool console_failed() { return console_write_failed; }

bool texts_are_utf8() { return !utf8_texts.empty(); }

void share_log_terminal(LogTerminalSharer* sharer) { log_terminal_sharer.store(sharer, std::memory_order_release); }

namespace {

struct Character {
  std::size_t bytes;
  std::size_t columns;
};

// A stray byte counts as one character of one column.
Character character_at(std::string_view text, bool utf8) {
  // Needs a non-empty text; both callers check that first.
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) return {1, 1};
  if (utf8) {
    const std::size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // What is written in three bytes or more here is Japanese, two columns.
    return {std::min(bytes, text.size()), bytes >= 3 ? 2u : 1u};
  }
  if (lead >= 0xA1 && lead <= 0xDF) return {1, 1};
  const bool double_byte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  // The second byte is taken unchecked, so 0x95 0x5C is one character of two columns.
  return double_byte && text.size() >= 2 ? Character{2, 2} : Character{1, 1};
}

}  // namespace

std::size_t columns_of(std::string_view text, bool utf8) {
  std::size_t columns = 0;
  while (!text.empty()) {
    const Character character = character_at(text, utf8);
    columns += character.columns;
    text.remove_prefix(character.bytes);
  }
  return columns;
}

std::string_view cut_to_columns(std::string_view text, std::size_t columns, bool utf8) {
  std::size_t bytes = 0;
  std::size_t used = 0;
  while (bytes < text.size()) {
    const Character character = character_at(text.substr(bytes), utf8);
    // With 3 columns and two double-width characters, the second would reach 4, so only the first
    // is kept.
    if (used + character.columns > columns) break;
    used += character.columns;
    bytes += character.bytes;
  }
  return text.substr(0, bytes);
}

}  // namespace pagemigrate
