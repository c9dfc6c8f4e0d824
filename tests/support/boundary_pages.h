#pragma once

// The one way pages are built for tests that put bytes on the edges of the
// converter's reads, blocks and chunks: base pages, and each with a piece
// (a CR, a marker line, ...) inserted at each offset.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pagemigrate::testing {

struct Page {
  std::string name;
  std::string bytes;
};

using Piece = std::pair<const char*, std::string>;

/// Each base page as it is, then once with each piece inserted at each
/// offset, named "base@offset+piece".
std::vector<Page> with_pieces_inserted(const std::vector<Page>& bases, const std::vector<std::size_t>& offsets,
                                       const std::vector<Piece>& pieces);

}  // namespace pagemigrate::testing
