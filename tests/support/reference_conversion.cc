/*
 * Works out in memory what a page becomes: lines before the opening marker are copied, the block
 * up to the closing marker gives way to the insert's lines, and the rest is copied with break
 * lines added after body lines. convert strips both inputs with readable_bytes, cuts them with
 * lines_of and writes through put, which restores the CR before each LF. The lines are views into
 * the stripped text, so that string has to outlive them.
 */
#include "tests/support/reference_conversion.h"

#include <vector>

namespace pagemigrate::reference {
namespace {

constexpr std::size_t LONGEST_LINE = 10239;
constexpr std::string_view OPENING = "<!--PELMAR start-->";
constexpr std::string_view CLOSING = "<!--PELMAR end-->";
constexpr std::string_view BODY = "<BODY";

// What a reader delivers: the file up to its first 0x1A, without any CR.
std::string readable_bytes(std::string_view file) {
  std::string kept;
  kept.reserve(file.size());
  for (const char byte : file.substr(0, file.find('\x1a'))) {
    if (byte != '\r') kept.push_back(byte);
  }
  return kept;
}

// Lines as the reader hands them out, a long line cut every LONGEST_LINE bytes.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    taken += 1;
    // An LF stays in its line. 12000 bytes without LF give pieces of 10239 and 1761, and the
    // second is matched against the markers like any other line.
    if (text[i] == '\n' || taken == LONGEST_LINE || i + 1 == text.size()) {
      lines.push_back(text.substr(i + 1 - taken, taken));
      taken = 0;
    }
  }
  return lines;
}

bool opens_with(std::string_view line, std::string_view literal) {
  return line.size() >= literal.size() && line.compare(0, literal.size(), literal) == 0;
}

void put(std::string& out, std::string_view line) {
  for (const char byte : line) {
    if (byte == '\n') out.push_back('\r');
    out.push_back(byte);
  }
}

}  // namespace

Conversion convert(std::string_view page, std::optional<std::string_view> insert, std::int32_t skip_record_count) {
  const std::string page_text = readable_bytes(page);
  const std::vector<std::string_view> lines = lines_of(page_text);
  Conversion result{{}, Outcome::NOT_CONVERTED};
  std::size_t n = 0;
  for (; n < lines.size() && !opens_with(lines[n], OPENING); ++n) put(result.output, lines[n]);
  if (n == lines.size()) return result;

  if (!insert) {
    result.outcome = Outcome::INSERT_MISSING;
    return result;
  }
  const std::string insert_text = readable_bytes(*insert);
  for (const std::string_view line : lines_of(insert_text)) put(result.output, line);
  // Steps past the opening line, which like the block's content is not written.
  for (++n; n < lines.size() && !opens_with(lines[n], CLOSING); ++n) {
  }
  if (n == lines.size()) {
    result.outcome = Outcome::BLOCK_NEVER_ENDS;
    return result;
  }
  // Starts after the closing line, so that one is dropped too. A zero or negative count adds no
  // break lines.
  for (++n; n < lines.size(); ++n) {
    put(result.output, lines[n]);
    if (!opens_with(lines[n], BODY)) continue;
    for (std::int32_t tag = 0; tag < skip_record_count; ++tag) put(result.output, "<BR>\n");
  }
  result.outcome = Outcome::CONVERTED;
  return result;
}

}  // namespace pagemigrate::reference
