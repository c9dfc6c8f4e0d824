/*
 * Works out, from whole buffers, what reading, writing and converting a page should give, and
 * builds the inputs those steps are tried on. The path starts at model_text, which strips a file
 * to the bytes that count; chunk_ends cuts that text, and the model functions for chunks and pages
 * walk the cuts. LF becomes CR LF last, because CHUNK_LIMIT counts bytes before that growth. The
 * generators use no randomness, so a failing case repeats exactly.
 */
#include "tests/convert/page_model.h"

#include <algorithm>
#include <cstdio>

#include "common/status.h"
#include "convert/text_reader.h"
#include "tests/support/files.h"

namespace pagemigrate::convert_test {

namespace {

// What the line rules see of a file: every CR dropped, nothing from the
// first 0x1A on.
std::string model_text(std::string_view file) {
  // Without a 0x1A, find answers npos and substr keeps the whole file; a 0x1A in first place
  // leaves nothing.
  const std::string_view kept = file.substr(0, file.find('\x1a'));
  std::string text;
  text.reserve(kept.size());
  for (std::size_t at = 0; at < kept.size();) {
    // With no CR left, npos is brought down to the size, so the last run is still copied and the
    // next at ends the loop. "a\r\nb" is copied as "a" and then "\nb".
    const std::size_t cr = std::min(kept.find('\r', at), kept.size());
    text.append(kept, at, cr - at);
    at = cr + 1;
  }
  return text;
}

// Where each chunk of that text ends.
std::vector<std::size_t> chunk_ends(std::string_view text) {
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t line_end = lf == std::string::npos ? text.size() : lf + 1;
    // An LF belongs to the line it ends, but the limit wins: 10239 bytes and an LF give ends 10239
    // and 10240, so the LF is a chunk alone. Each end lies past the one before, so no chunk is
    // empty, and empty text has no ends.
    at = std::min(line_end, at + CHUNK_LIMIT);
    ends.push_back(at);
  }
  return ends;
}

}  // namespace

std::vector<std::string> model_chunks(std::string_view file) {
  const std::string text = model_text(file);
  std::vector<std::string> chunks;
  std::size_t from = 0;
  for (const std::size_t end : chunk_ends(text)) {
    chunks.push_back(text.substr(from, end - from));
    from = end;
  }
  return chunks;
}

WrittenChunks model_written_chunks(std::string_view file) {
  const std::string text = model_text(file);
  WrittenChunks written{testing::with_crlf(text), chunk_ends(text)};
  // Only a chunk's last byte can be an LF, and each LF up to an end puts a
  // CR before it.
  std::size_t crs = 0;
  for (std::size_t& end : written.ends) {
    // The byte is looked up in the text without CRs, so this must come before end is moved. For
    // "a\nb\n" the ends 2 and 4 become 3 and 6, which fit "a\r\nb\r\n".
    if (text[end - 1] == '\n') ++crs;
    end += crs;
  }
  return written;
}

std::string model_crlf(std::string_view text) { return testing::with_crlf(text); }

ModelResult model_convert(std::string_view page, std::string_view insert, std::int32_t count) {
  enum class Where { BEFORE, INSIDE, AFTER } where = Where::BEFORE;
  const std::string lines = model_text(page);
  std::string text;
  text.reserve(lines.size() + insert.size());
  std::size_t from = 0;
  for (const std::size_t end : chunk_ends(lines)) {
    const std::string_view line(lines.data() + from, end - from);
    from = end;
    switch (where) {
      case Where::BEFORE:
        // Markers are looked for at the start of each chunk, not just of each line, so one that
        // begins the second chunk of an overlong line counts too. The marker's whole chunk is
        // dropped. Only the first start marker opens a block; a later one is copied as text.
        if (line.starts_with(START_MARKER)) {
          // The insert's chunks, laid end to end, are its text.
          text += model_text(insert);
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
        // Body lines count only after the block, and each of them gets the tags, not just the
        // first. The tags follow the chunk, so in a body line longer than CHUNK_LIMIT they land
        // inside the line. A count of zero or less adds none.
        if (line.starts_with("<BODY")) {
          for (std::int32_t i = 0; i < count; ++i) text += "<BR>\n";
        }
        break;
    }
  }
  // Joining comes before the CR LF step, so an insert without a final LF runs into the page: "x"
  // before "y\n" gives "xy\r\n".
  std::string output = model_crlf(text);
  switch (where) {
    case Where::BEFORE:
      return {std::move(output), MessageId::PAGE_NOT_CONVERTED, OK};
    case Where::INSIDE:
      // The block never closed: the output holds the text before it and the insert, and the rest
      // of the page is gone. A page with no start marker is different, as it is copied through and
      // still answers OK.
      return {std::move(output), MessageId::INPUT_PAGE_CONTENT_WRONG, FAILED};
    case Where::AFTER:
      break;
  }
  return {std::move(output), MessageId::PAGE_CONVERTED, OK};
}

std::string pattern(std::size_t size, std::size_t seed) {
  std::string bytes(size, ' ');
  for (std::size_t i = 0; i < size; ++i) {
    // The seed shifts the sequence, so byte 0 with seed 1 equals byte 1 with seed 0. For i + seed
    // = 1 the shift leaves 40503, and 40503 % 26 is 21, which gives 'v'.
    const std::uint64_t mixed = (static_cast<std::uint64_t>(i + seed) * 2654435761ULL) >> 16;
    bytes[i] = static_cast<char>('a' + mixed % 26);
  }
  return bytes;
}

std::string short_lines(std::size_t size, bool with_body_lines) {
  std::string bytes;
  // The loop can overshoot by less than one line. With six digits a line has at most 7 + 79 + 1 =
  // 87 bytes, so 128 spare bytes avoid a second allocation.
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

std::vector<testing::Page> boundary_pages() {
  const std::string start(START_MARKER);
  const std::string end(END_MARKER);
  struct Base {
    testing::Page page;
    std::size_t line_origin;  // where the long line starts, for chunk offsets
  };
  const std::string block = start + "\n" + end + "\n";
  const std::size_t read = TextReader::READ_SIZE;
  // Each base, and each long line, runs past the last offset.
  const std::vector<Base> bases = {
      {{"short_lines", short_lines(2 * read + 20000, true) + end + "\n" + short_lines(50000, true)}, 0},
      {{"block_first", "first\n" + start + "\nold\n" + end + "\n" + short_lines(3 * read, true)}, 0},
      {{"unterminated_block", start + "\n" + short_lines(3 * read, true)}, 0},
      {{"long_line", pattern(2 * read + 10000) + "\n" + end + "\n<BODY" + pattern(25000, 1) + "\ntail"}, 0},
      {{"long_line_after_block", block + pattern(2 * read + 10000) + "\n<BODY>\n" + pattern(30000, 2)}, block.size()},
  };
  // The "_line" pieces carry an LF on both sides, so their marker starts a line wherever it goes.
  // The bare ones count only where a chunk happens to start, as at offset CHUNK_LIMIT of a long
  // line.
  const std::vector<testing::Piece> pieces = {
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
  const std::size_t offsets[] = {CHUNK_LIMIT - 1, CHUNK_LIMIT,         CHUNK_LIMIT + 1, 2 * CHUNK_LIMIT - 1,
                                 2 * CHUNK_LIMIT, 2 * CHUNK_LIMIT + 1, read - 1,        read,
                                 read + 1,        2 * read - 1,        2 * read,        2 * read + 1};
  std::vector<testing::Page> pages;
  for (const Base& base : bases) {
    std::vector<std::size_t> from_origin;
    // Offsets count from where the long line starts, since its chunk edges do too. Each base
    // therefore needs its own list and its own call.
    for (const std::size_t offset : offsets) from_origin.push_back(base.line_origin + offset);
    for (testing::Page& page : testing::with_pieces_inserted({base.page}, from_origin, pieces)) {
      pages.push_back(std::move(page));
    }
  }
  return pages;
}

std::string boundary_insert() {
  // One byte short of a read, so the CR added next is the last byte of the first block and the LF
  // the first of the second.
  std::string bytes = short_lines(TextReader::READ_SIZE - 1, false);
  bytes += "\r\n";
  // Cut into chunks of 10239, 10239 and 101 bytes, the last with its LF.
  bytes += pattern(2 * CHUNK_LIMIT + 100, 3) + "\r\n";
  bytes += short_lines(70000, true);
  bytes += "\r\n<BODY>\r\nlast line without its end";
  return bytes;
}

::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // The form with four iterators stops at the shorter end. If one text is a prefix of the other,
  // the difference is reported at the shorter length, and both substr calls stay in range.
  const auto differ = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const auto at = static_cast<std::size_t>(differ.first - expected.begin());
  const std::size_t from = at > 24 ? at - 24 : 0;
  return ::testing::AssertionFailure() << "expected " << expected.size() << " bytes, got " << actual.size()
                                       << "; first difference at byte " << at << "\n  expected: \""
                                       << testing::escaped(expected.substr(from, 48)) << "\"\n  actual:   \""
                                       << testing::escaped(actual.substr(from, 48)) << "\"";
}

}  // namespace pagemigrate::convert_test
