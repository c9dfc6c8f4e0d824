/*
 * Builds page variants by putting pieces in at given offsets, converts pages through real files,
 * and holds each result against the whole-buffer model.
 */
#include "tests/convert/boundary_pages.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "convert/convert_page.h"
#include "tests/convert/page_model.h"
#include "tests/convert/test_helpers.h"
#include "tests/support/temp_folder.h"

namespace pagemigrate::convert_test {

std::vector<Page> with_pieces_inserted(const std::vector<Page>& bases, const std::vector<std::size_t>& offsets,
                                       const std::vector<Piece>& pieces) {
  std::vector<Page> pages;
  for (const Page& base : bases) {
    // The untouched base comes first: 2 offsets and 3 pieces give 1 + 2 * 3 = 7 pages for a base.
    pages.push_back(base);
    for (const std::size_t at : offsets) {
      for (const auto& [piece_name, piece] : pieces) {
        std::string bytes = base.bytes;
        // std::string::insert throws when at is past the end, so a base must be at least as long
        // as the largest offset.
        bytes.insert(at, piece);
        pages.push_back({base.name + "@" + std::to_string(at) + "+" + piece_name, std::move(bytes)});
      }
    }
  }
  return pages;
}

std::set<MessageId> expect_converted_as_model(const std::vector<Page>& pages, const std::string& insert) {
  testing::TempFolder tmp;
  testing::write_file(tmp / "insert.txt", insert);
  std::set<MessageId> outcomes;
  for (const Page& page : pages) {
    testing::write_file(tmp / "page.htm", page.bytes);
    // Both counts write the same out.htm, so the second run also has to replace what the first one
    // left.
    for (const std::int32_t count : {0, 2}) {
      SCOPED_TRACE(page.name + " count " + std::to_string(count));
      StdoutCapture capture;
      const int result = convert_page(tmp / "page.htm", tmp / "out.htm", tmp / "insert.txt", count);
      const std::string console = capture.finish();
      const ModelResult expected = model_convert(page.bytes, insert, count);
      EXPECT_EQ(result, expected.result);
      EXPECT_EQ(console, console_message(expected.message, tmp / "page.htm"));
      EXPECT_TRUE(same_bytes(expected.output, testing::read_file(tmp / "out.htm")));
      outcomes.insert(expected.message);
    }
  }
  return outcomes;
}

}  // namespace pagemigrate::convert_test
