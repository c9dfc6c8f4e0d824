#pragma once

#include <vector>

#include "tests/e2e/e2e_case.h"

namespace pagemigrate::e2e {

// Trees and destinations built to break a migration: each case must stop
// with its message, or finish, and leave nothing half-made but what it says.
std::vector<Case> hostile_tree_cases();
std::vector<Case> inode_shortage_cases();

}  // namespace pagemigrate::e2e
