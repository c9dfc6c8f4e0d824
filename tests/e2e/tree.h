#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"

namespace pagemigrate::e2e {

enum class NodeKind { FILE, FOLDER, LINK, FIFO, OTHER };

// One entry of a test tree. Paths are relative to the test's root with '/'
// between names, and may be longer than the system's path limit: every
// operation here goes one folder at a time.
struct Node {
  NodeKind kind = NodeKind::FILE;
  std::string path;
  std::string bytes;             // a file's content, a link's target
  std::optional<unsigned> mode;  // permission bits, checked only when given
  bool any_bytes = false;        // a file whose content is not checked
};

Node file(std::string path, std::string_view bytes, std::optional<unsigned> mode = std::nullopt);
Node file_with_any_bytes(std::string path);
Node folder(std::string path, std::optional<unsigned> mode = std::nullopt);
Node link(std::string path, std::string target);
Node fifo(std::string path);

using Tree = std::map<std::string, Node>;

// Creates the nodes under root in order, missing parents as plain folders;
// link targets pass through expand. Modes are set last, innermost first.
void make_tree(const std::string& root, const std::vector<Node>& nodes,
               const std::function<std::string(std::string_view)>& expand);

// Everything under root as it is on disk, links not followed.
Tree snapshot(const std::string& root);

// A readable account of how actual differs from expected; empty when equal.
std::string tree_difference(const Tree& expected, const Tree& actual);

// Removes everything under root, however deep or locked.
void remove_contents(const std::string& root);

using testing::escaped;

}  // namespace pagemigrate::e2e
