#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"

namespace pagemigrate::convert_test {

struct Page {
  std::string name;
  std::string bytes;
};

using Piece = std::pair<const char*, std::string>;

/// Each base page as it is, then once with each piece inserted at each offset.
std::vector<Page> with_pieces_inserted(const std::vector<Page>& bases, const std::vector<std::size_t>& offsets,
                                       const std::vector<Piece>& pieces);

/// Converts every page with the insert file, without and with line-break
/// tags, and expects the model's result, message and bytes; answers the
/// messages the model gave, so a caller can check its fixture reaches them.
std::set<MessageId> expect_converted_as_model(const std::vector<Page>& pages, const std::string& insert);

}  // namespace pagemigrate::convert_test
