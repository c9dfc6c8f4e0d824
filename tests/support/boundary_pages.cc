/*
 * Multiplies base pages by offsets and pieces: 2 bases, 3 offsets and 4 pieces give 2 * (1 + 3 *
 * 4) = 26 pages.
 */
#include "tests/support/boundary_pages.h"

namespace pagemigrate::testing {

std::vector<Page> with_pieces_inserted(const std::vector<Page>& bases, const std::vector<std::size_t>& offsets,
                                       const std::vector<Piece>& pieces) {
  std::vector<Page> pages;
  for (const Page& base : bases) {
    pages.push_back(base);
    for (const std::size_t at : offsets) {
      for (const auto& [piece_name, piece] : pieces) {
        std::string bytes = base.bytes;
        // An offset equal to the page's size appends; a larger one makes insert throw
        // std::out_of_range.
        bytes.insert(at, piece);
        pages.push_back({base.name + "@" + std::to_string(at) + "+" + piece_name, std::move(bytes)});
      }
    }
  }
  return pages;
}

}  // namespace pagemigrate::testing
