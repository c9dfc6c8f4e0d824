// Pages that put line ends, CRs, 0x1A, markers and body lines on every
// boundary of the reader's reads and of the writer's blocks, converted with
// and without line-break tags (the two take different paths), and compared
// with the whole-buffer model.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/status.h"
#include "convert/convert_page.h"
#include "convert/text_reader.h"
#include "convert/text_writer.h"
#include "tests/convert/page_model.h"
#include "tests/convert/test_helpers.h"
#include "tests/support/boundary_pages.h"
#include "tests/support/files.h"

namespace pagemigrate {
namespace {

using convert_test::CHUNK_LIMIT;
using convert_test::pattern;
using convert_test::short_lines;
using testing::Page;

// Taken from the reader and writer, so that the boundaries follow their sizes.
constexpr std::size_t READ_BLOCK = TextReader::READ_SIZE;
constexpr std::size_t WRITE_BLOCK = TextWriter::FLUSH_SIZE;
// Past the last boundary by a read more.
constexpr std::size_t PAGE_SIZE = 3 * std::max(READ_BLOCK, WRITE_BLOCK) + READ_BLOCK;

// The first three boundaries of each; where the two fall together, once.
std::vector<std::size_t> boundary_offsets() {
  std::set<std::size_t> edges;
  for (std::size_t n = 1; n <= 3; ++n) {
    edges.insert(n * READ_BLOCK);
    edges.insert(n * WRITE_BLOCK);
  }
  std::vector<std::size_t> offsets;
  for (const std::size_t edge : edges) {
    for (const std::size_t at : {edge - 1, edge, edge + 1}) offsets.push_back(at);
  }
  return offsets;
}

// One base page of short lines with its block near the top, and one whose
// long lines cross the read blocks, so that a chunk cut by a block's end is
// carried over while a piece lands on it.
std::vector<Page> base_pages() {
  const std::string block =
      std::string(convert_test::START_MARKER) + "\nold\n" + std::string(convert_test::END_MARKER) + "\n";
  std::string long_lines =
      block + pattern(READ_BLOCK - 5000) + "\n" + pattern(READ_BLOCK + 3 * CHUNK_LIMIT, 1) + "\n<BODY>\n";
  long_lines += pattern(PAGE_SIZE - long_lines.size(), 2);
  return {
      {"short_lines", "<HTML>\n" + block + short_lines(PAGE_SIZE, true)},
      {"long_lines", long_lines},
      // Before the block the whole way down.
      {"no_block", short_lines(PAGE_SIZE, true)},
  };
}

std::vector<Page> boundary_pages() {
  const std::string start(convert_test::START_MARKER);
  const std::string end(convert_test::END_MARKER);
  const std::vector<testing::Piece> pieces = {
      {"cr", "\r"},
      {"crlf", "\r\n"},
      {"lf", "\n"},
      {"eof", "\x1a"},
      {"start_line", "\n" + start + "\n"},
      {"end_line", "\n" + end + "\n"},
      {"body_line", "\n<BODY>\n"},
      {"body_bare", "<BODY"},
  };
  return testing::with_pieces_inserted(base_pages(), boundary_offsets(), pieces);
}

// Longer than two read blocks, with a CR LF split by the first one.
std::string long_insert() {
  std::string bytes = short_lines(READ_BLOCK - 1, false) + "\r\n";
  bytes += pattern(READ_BLOCK, 3) + "\n" + short_lines(WRITE_BLOCK + 7, true);
  return bytes;
}

TEST(ConvertPageBlockBoundaries, MatchesWholeBufferModelWithAndWithoutLineBreakTags) {
  const std::set<MessageId> outcomes = convert_test::expect_converted_as_model(boundary_pages(), long_insert());
  // Guards the fixture: every outcome must be among the pages.
  EXPECT_EQ(outcomes, (std::set<MessageId>{MessageId::PAGE_NOT_CONVERTED, MessageId::PAGE_CONVERTED,
                                           MessageId::INPUT_PAGE_CONTENT_WRONG}));
}

}  // namespace
}  // namespace pagemigrate
