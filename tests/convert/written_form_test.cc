// Pages that put CRs, LFs, 0x1A, markers and body lines on every edge the
// reader and writer work in: the reader's reads and the stretches it checks
// and walks, the chunk limit in CR LF text, the writer's blocks, and clean
// CR LF blocks next to blocks with lone LFs or CRs.
// Compared with the whole-buffer model, chunk by chunk and page by page.

#include <gtest/gtest.h>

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
using testing::TempFolder;
using testing::with_crlf;
using testing::write_file;

// Taken from the reader and writer, so that the edges follow their sizes.
constexpr std::size_t READ_BLOCK = TextReader::READ_SIZE;
constexpr std::size_t CHECK_STRETCH = TextReader::CHECK_STRETCH;
constexpr std::size_t WALK_STRETCH = TextReader::WALK_STRETCH;
constexpr std::size_t WRITE_BLOCK = TextWriter::FLUSH_SIZE;

std::string crlf_block() {
  return with_crlf(std::string(convert_test::START_MARKER) + "\nold\n" + std::string(convert_test::END_MARKER) + "\n");
}

// A block after more than one read, so that both searches cross read edges.
std::vector<Page> base_pages() {
  const std::string before = "<HTML>\r\n" + with_crlf(short_lines(READ_BLOCK + 3000, false));
  const std::string after = with_crlf(short_lines(3 * READ_BLOCK, true));
  return {
      {"crlf", before + crlf_block() + after},
      {"lf", "<HTML>\n" + short_lines(READ_BLOCK + 3000, false) + crlf_block() + short_lines(3 * READ_BLOCK, true)},
      // A read of LF lines between clean reads, and a lone CR in a clean read.
      {"clean_lf_clean", before + crlf_block() + with_crlf(short_lines(READ_BLOCK, true)) +
                             short_lines(READ_BLOCK, true) + "\r" + with_crlf(short_lines(READ_BLOCK, true))},
  };
}

std::vector<std::size_t> edge_offsets() {
  std::vector<std::size_t> offsets;
  for (const std::size_t edge : {READ_BLOCK, 2 * READ_BLOCK, 3 * READ_BLOCK, WRITE_BLOCK + 3000,
                                 READ_BLOCK + CHECK_STRETCH, 2 * READ_BLOCK + CHECK_STRETCH}) {
    for (const std::size_t at : {edge - 2, edge - 1, edge, edge + 1}) offsets.push_back(at);
  }
  return offsets;
}

std::vector<Page> edge_pages() {
  const std::string start(convert_test::START_MARKER);
  const std::string end(convert_test::END_MARKER);
  const std::vector<testing::Piece> pieces = {
      {"cr", "\r"},
      {"lf", "\n"},
      {"crlf", "\r\n"},
      {"eof", "\x1a"},
      {"start_line", "\r\n" + start + "\r\n"},
      {"end_line", "\r\n" + end + "\r\n"},
      {"body_line", "\r\n<BODY>\r\n"},
      {"body_line_lf", "\n<BODY>\n"},
      {"body_bare", "<BODY"},
  };
  return testing::with_pieces_inserted(base_pages(), edge_offsets(), pieces);
}

// Lines right at the chunk limit in CR LF and LF text, each followed by text
// that begins a body line or a marker exactly where a new chunk starts.
std::vector<Page> chunk_limit_pages() {
  std::vector<Page> pages;
  for (const std::size_t length : {CHUNK_LIMIT - 2, CHUNK_LIMIT - 1, CHUNK_LIMIT, CHUNK_LIMIT + 1, 2 * CHUNK_LIMIT - 1,
                                   2 * CHUNK_LIMIT, 2 * CHUNK_LIMIT + 1}) {
    for (const char* ending : {"\r\n", "\n", "\r\r\n"}) {
      const std::string line = pattern(length, length) + ending;
      const std::string split = pattern(CHUNK_LIMIT, 1) + "<BODY" + pattern(length % 300, 2) + ending;
      const std::string split_end = pattern(CHUNK_LIMIT, 3) + std::string(convert_test::END_MARKER) + ending;
      const std::string name = std::to_string(length) + (ending[1] == '\n'   ? "_crlf"
                                                         : ending[0] == '\n' ? "_lf"
                                                                             : "_crcrlf");
      pages.push_back(
          {"before_block_" + name, line + "<BODY>\r\n" + crlf_block() + line + "<BODY>\r\n" + split + line});
      pages.push_back(
          {"in_block_" + name, with_crlf(std::string(convert_test::START_MARKER) + "\n") + line + split_end + line});
    }
  }
  return pages;
}

// Every place of a body line or marker against the walk's stretches and the
// bytes it looks ahead, among lines that begin like them but do not match.
std::vector<Page> walk_pages() {
  const std::string decoys = "<BOX>\r\n<!--PELMAR stop-->\r\n<BO\r\n<!\r\n";
  const std::string head = crlf_block() + with_crlf(short_lines(1500, false)) + decoys;
  const std::string tail = with_crlf(short_lines(3 * WALK_STRETCH, false)) + decoys;
  std::vector<Page> pages;
  for (std::size_t shift = 0; shift < WALK_STRETCH + 8; ++shift) {
    const std::string filler = with_crlf(short_lines(shift, false));
    pages.push_back({"body_after_" + std::to_string(shift), head + filler + "\r\n<BODY>\r\n" + tail});
    pages.push_back(
        {"start_after_" + std::to_string(shift), filler + "\r\n" + crlf_block() + tail + "\r\n<BODY>\r\n" + tail});
  }
  return pages;
}

void expect_converted_as_model(const std::vector<Page>& pages) {
  convert_test::expect_converted_as_model(pages, with_crlf(short_lines(READ_BLOCK + 100, true)));
}

TEST(WrittenFormBoundaries, ConvertsPagesWithPiecesOnEveryReadAndWriteEdge) { expect_converted_as_model(edge_pages()); }

TEST(WrittenFormBoundaries, ConvertsLinesAtTheChunkLimit) { expect_converted_as_model(chunk_limit_pages()); }

TEST(WrittenFormBoundaries, FindsBodyLinesAndMarkersAtEveryPlaceOfTheWalk) { expect_converted_as_model(walk_pages()); }

// Runs of text must be whole chunks, none of them beginning with the
// literal, and the chunk found next must be the one that does.
::testing::AssertionResult reads_as_model(const std::string& path, const convert_test::WrittenChunks& model,
                                          std::string_view literal) {
  const auto model_chunk = [&model](std::size_t n) {
    const std::size_t from = n == 0 ? 0 : model.ends[n - 1];
    return std::string_view(model.text).substr(from, model.ends[n] - from);
  };
  const std::size_t chunk_count = model.ends.size();
  TextReader reader(path, MessageId::INPUT_PAGE_READ_FAILED, platform::standalone_work().stop);
  if (!reader.open()) return ::testing::AssertionFailure() << "cannot open";
  std::size_t next = 0;
  Chunk chunk;
  for (int guard = 0; guard < 1000000; ++guard) {
    const ChunkRead read = read_text_until_line(reader, literal, chunk);
    if (read == ChunkRead::END) break;
    if (read == ChunkRead::READ_FAILED) return ::testing::AssertionFailure() << "read failed";
    if (read == ChunkRead::LINE_FOUND) {
      if (read_chunk(reader, chunk) != ChunkRead::CHUNK || next == chunk_count || chunk.text() != model_chunk(next) ||
          !chunk.text().starts_with(literal)) {
        return ::testing::AssertionFailure() << "line found is not model chunk " << next;
      }
      ++next;
      continue;
    }
    std::string_view run = chunk.text();
    while (!run.empty()) {
      if (next == chunk_count || !run.starts_with(model_chunk(next))) {
        return ::testing::AssertionFailure() << "run does not go on with model chunk " << next;
      }
      if (model_chunk(next).starts_with(literal)) {
        return ::testing::AssertionFailure() << "run passes over model chunk " << next;
      }
      run.remove_prefix(model_chunk(next++).size());
    }
  }
  if (next != chunk_count) return ::testing::AssertionFailure() << "ended at model chunk " << next;
  return ::testing::AssertionSuccess();
}

TEST(WrittenFormBoundaries, ReaderHandsOutWholeChunksUpToTheLineLookedFor) {
  TempFolder tmp;
  std::vector<Page> pages = edge_pages();
  for (Page& page : chunk_limit_pages()) pages.push_back(std::move(page));
  for (Page& page : walk_pages()) pages.push_back(std::move(page));
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    write_file(tmp / "page.htm", page.bytes);
    const convert_test::WrittenChunks model = convert_test::model_written_chunks(page.bytes);
    for (const std::string_view literal :
         {std::string_view("<BODY"), convert_test::START_MARKER, convert_test::END_MARKER}) {
      EXPECT_TRUE(reads_as_model(tmp / "page.htm", model, literal)) << literal;
    }
  }
}

}  // namespace
}  // namespace pagemigrate
