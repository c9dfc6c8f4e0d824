#pragma once

#include <vector>

#include "tests/e2e/e2e_case.h"

namespace pagemigrate::e2e {

/// The three standard streams, a page, the insert file and the page made
/// from it: so few that a page redone alone needs every handle left.
inline constexpr int HANDLE_LIMIT = 6;

/// Folders of pages, then folders of many empty files, whose listings the
/// walk reads while the pages before them are still being done; answers
/// the log a migration of it gives.
std::vector<Out> make_handle_limit_site(const TempRoot& root);

}  // namespace pagemigrate::e2e
