#include "tests/convert/page_model.h"

#include <algorithm>
#include <cstdio>

#include "common/status.h"
#include "tests/support/temp_folder.h"

namespace pagemigrate::convert_test {

std::vector<std::string> model_chunks(std::string_view file) {
  std::string text;
  for (const char byte : file) {
    if (byte == '\x1a') break;
    if (byte != '\r') text += byte;
  }
  std::vector<std::string> chunks;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t line_end = lf == std::string::npos ? text.size() : lf + 1;
    const std::size_t end = std::min(line_end, at + CHUNK_LIMIT);
    chunks.push_back(text.substr(at, end - at));
    at = end;
  }
  return chunks;
}

std::string model_crlf(std::string_view text) { return testing::with_crlf(text); }

ModelResult model_convert(std::string_view page, std::string_view insert, std::int32_t count) {
  enum class Where { BEFORE, INSIDE, AFTER } where = Where::BEFORE;
  std::string text;
  for (const std::string& line : model_chunks(page)) {
    switch (where) {
      case Where::BEFORE:
        if (line.starts_with(START_MARKER)) {
          for (const std::string& inserted : model_chunks(insert)) text += inserted;
          where = Where::INSIDE;
        } else {
          text += line;
        }
        break;
      case Where::INSIDE:
        if (line.starts_with(END_MARKER)) where = Where::AFTER;
        break;
      case Where::AFTER:
        text += line;
        if (line.starts_with("<BODY")) {
          for (std::int32_t i = 0; i < count; ++i) text += "<BR>\n";
        }
        break;
    }
  }
  std::string output = model_crlf(text);
  switch (where) {
    case Where::BEFORE:
      return {std::move(output), MessageId::PAGE_NOT_CONVERTED, OK};
    case Where::INSIDE:
      return {std::move(output), MessageId::INPUT_PAGE_CONTENT_WRONG, FAILED};
    case Where::AFTER:
      break;
  }
  return {std::move(output), MessageId::PAGE_CONVERTED, OK};
}

std::string pattern(std::size_t size, std::size_t seed) {
  std::string bytes(size, ' ');
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t mixed = (static_cast<std::uint64_t>(i + seed) * 2654435761ULL) >> 16;
    bytes[i] = static_cast<char>('a' + mixed % 26);
  }
  return bytes;
}

std::string short_lines(std::size_t size, bool with_body_lines) {
  std::string bytes;
  bytes.reserve(size + 128);
  for (std::size_t n = 0; bytes.size() < size; ++n) {
    if (with_body_lines && n % 37 == 36) {
      bytes += "<BODY>\n";
      continue;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%06zu ", n);
    bytes += number;
    bytes += pattern(10 + n * 13 % 70, n);
    bytes += '\n';
  }
  bytes.resize(size);
  return bytes;
}

std::vector<NamedBytes> boundary_pages() {
  const std::string start(START_MARKER);
  const std::string end(END_MARKER);
  struct Base {
    const char* name;
    std::string bytes;
    std::size_t line_origin;  // where the long line starts, for chunk offsets
  };
  const std::string block = start + "\n" + end + "\n";
  const std::vector<Base> bases = {
      {"short_lines", short_lines(150000, true) + end + "\n" + short_lines(50000, true), 0},
      {"block_first", "first\n" + start + "\nold\n" + end + "\n" + short_lines(200000, true), 0},
      {"unterminated_block", start + "\n" + short_lines(200000, true), 0},
      {"long_line", pattern(140000) + "\n" + end + "\n<BODY" + pattern(25000, 1) + "\ntail", 0},
      {"long_line_after_block", block + pattern(140000) + "\n<BODY>\n" + pattern(30000, 2), block.size()},
  };
  const std::vector<std::pair<const char*, std::string>> pieces = {
      {"cr", "\r"},
      {"lf", "\n"},
      {"crlf", "\r\n"},
      {"lfcr", "\n\r"},
      {"eof", "\x1a"},
      {"cr_eof", "\r\x1a"},
      {"start_line", "\n" + start + "\n"},
      {"start_bare", start},
      {"end_line", "\n" + end + "\n"},
      {"body_line", "\n<BODY>\n"},
      {"body_bare", "<BODY"},
  };
  const std::size_t offsets[] = {CHUNK_LIMIT - 1,     CHUNK_LIMIT,        CHUNK_LIMIT + 1,
                                 2 * CHUNK_LIMIT - 1, 2 * CHUNK_LIMIT,    2 * CHUNK_LIMIT + 1,
                                 65535,               65536,              65537,
                                 131071,              131072,             131073};
  std::vector<NamedBytes> pages;
  for (const Base& base : bases) {
    pages.push_back({base.name, base.bytes});
    for (const std::size_t offset : offsets) {
      const std::size_t at = base.line_origin + offset;
      for (const auto& [piece_name, piece] : pieces) {
        std::string bytes = base.bytes;
        bytes.insert(at, piece);
        pages.push_back({std::string(base.name) + "@" + std::to_string(at) + "+" + piece_name,
                         std::move(bytes)});
      }
    }
  }
  return pages;
}

std::string boundary_insert() {
  std::string bytes = short_lines(65535, false);
  bytes += "\r\n";
  bytes += pattern(2 * CHUNK_LIMIT + 100, 3) + "\r\n";
  bytes += short_lines(70000, true);
  bytes += "\r\n<BODY>\r\nlast line without its end";
  return bytes;
}

::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  const auto differ = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const auto at = static_cast<std::size_t>(differ.first - expected.begin());
  const std::size_t from = at > 24 ? at - 24 : 0;
  return ::testing::AssertionFailure()
         << "expected " << expected.size() << " bytes, got " << actual.size()
         << "; first difference at byte " << at << "\n  expected: \"" << testing::escaped(expected.substr(from, 48))
         << "\"\n  actual:   \"" << testing::escaped(actual.substr(from, 48)) << "\"";
}

}  // namespace pagemigrate::convert_test
