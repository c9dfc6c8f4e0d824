/*
 * Builds a folder tree from a list of nodes, reads a tree back from disk, reports how two trees
 * differ, and empties a folder. Work below the root goes through folder descriptors and names
 * relative to them. Building takes two passes, contents first and modes last, so that a
 * restrictive mode cannot block a later step. Reading back records links as links, and the
 * comparison then skips whatever an expected node leaves open.
 */
#include "tests/e2e/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace pagemigrate::e2e {
namespace {

// Owns one descriptor and closes it when the object ends; -1 stands for none. A move leaves -1
// behind, so no descriptor is closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    // The old descriptor goes to the moved-from object, which closes it when it ends. In
    // open_parent that is the end of each loop turn, so a deep path does not pile up open handles.
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    // With no slash left the count exceeds what remains, and substr stops at the end. Even an
    // empty path gives one empty name, so open_parent can rely on back().
    names.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return names;
    start = slash + 1;
  }
}

// The folder that holds path, its missing folders made on the way.
Fd open_parent(int root, const std::string& path, std::string& leaf, bool create) {
  const std::vector<std::string> names = split_path(path);
  // A duplicate, since this Fd closes what it holds and the caller's root must stay open for the
  // next node.
  Fd folder(::dup(root));
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    // The result is not checked because the folder may already be there; the openat below decides
    // whether the walk can go on.
    if (create) ::mkdirat(folder.get(), names[i].c_str(), 0755);
    Fd inner(::openat(folder.get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!inner.ok()) return Fd();
    folder = std::move(inner);
  }
  leaf = names.back();
  return folder;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than it was offered, so the rest is offered again.
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

bool make_node(int root, const Node& node, const std::function<std::string(std::string_view)>& expand) {
  std::string leaf;
  const Fd parent = open_parent(root, node.path, leaf, true);
  if (!parent.ok()) return false;
  switch (node.kind) {
    case NodeKind::FILE: {
      // An existing file is emptied first, but a link at the last name makes the open fail instead
      // of being written through. The umask may narrow 0644; an exact mode comes from make_tree's
      // second pass.
      const Fd out(::openat(parent.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
      return out.ok() && write_all(out.get(), node.bytes);
    }
    case NodeKind::FOLDER:
      // An earlier node such as "a/b" has already made "a" on the way, so finding it there is no
      // failure.
      return ::mkdirat(parent.get(), leaf.c_str(), 0755) == 0 || errno == EEXIST;
    case NodeKind::LINK:
      return ::symlinkat(expand(node.bytes).c_str(), parent.get(), leaf.c_str()) == 0;
    case NodeKind::FIFO:
      return ::mkfifoat(parent.get(), leaf.c_str(), 0644) == 0;
    case NodeKind::OTHER:
      break;
  }
  return false;
}

std::string read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

void snapshot_folder(int folder, const std::string& prefix, Tree& tree) {
  // closedir also closes the descriptor the listing was made from, so it gets a duplicate and the
  // caller's stays usable.
  DIR* listing = ::fdopendir(::dup(folder));
  if (listing == nullptr) return;
  while (const dirent* found = ::readdir(listing)) {
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    Node node;
    node.path = prefix.empty() ? name : prefix + "/" + name;
    node.mode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode)) {
      node.kind = NodeKind::FOLDER;
      const Fd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // A folder that cannot be opened is still recorded below, only without its contents.
      if (inner.ok()) snapshot_folder(inner.get(), node.path, tree);
    } else if (S_ISREG(info.st_mode)) {
      node.kind = NodeKind::FILE;
      const Fd in(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      node.bytes = in.ok() ? read_all(in.get()) : "<unreadable>";
    } else if (S_ISLNK(info.st_mode)) {
      node.kind = NodeKind::LINK;
      // With no mode here, matches() does not compare one for links.
      node.mode.reset();
      std::string target(65536, '\0');
      const ssize_t size = ::readlinkat(folder, name.c_str(), target.data(), target.size());
      target.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
      node.bytes = target;
    } else if (S_ISFIFO(info.st_mode)) {
      node.kind = NodeKind::FIFO;
    } else {
      node.kind = NodeKind::OTHER;
    }
    tree[node.path] = node;
  }
  ::closedir(listing);
}

void remove_folder_contents(int folder) {
  DIR* listing = ::fdopendir(::dup(folder));
  if (listing == nullptr) return;
  // Names are gathered before anything is removed, because readdir need not give a steady listing
  // of a folder that changes under it.
  std::vector<std::string> names;
  while (const dirent* found = ::readdir(listing)) {
    const std::string name = found->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The lstat-like check above means a link to a folder is unlinked and its target left alone. A
    // real folder is opened up to 0700 first, as its contents cannot be listed or removed without
    // those rights, and goes last because it must be empty.
    if (S_ISDIR(info.st_mode)) {
      ::fchmodat(folder, name.c_str(), 0700, 0);
      const Fd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inner.ok()) remove_folder_contents(inner.get());
      ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
}

const char* kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::FILE:
      return "file";
    case NodeKind::FOLDER:
      return "folder";
    case NodeKind::LINK:
      return "link";
    case NodeKind::FIFO:
      return "fifo";
    case NodeKind::OTHER:
      return "other";
  }
  return "?";
}

std::string shown(std::string_view bytes) {
  constexpr std::size_t SHOWN = 300;
  std::string text("\"");
  // The cut comes before the escaping: of 1000 bytes the first 300 are escaped and "... (1000
  // bytes)" follows.
  text.append(escaped(bytes.substr(0, SHOWN))).append("\"");
  if (bytes.size() > SHOWN) text.append("... (").append(std::to_string(bytes.size())).append(" bytes)");
  return text;
}

std::string describe(const Node& node) {
  std::string text(kind_name(node.kind));
  if (node.mode) {
    char octal[16];
    std::snprintf(octal, sizeof octal, " %04o", *node.mode);
    text.append(octal);
  }
  if (node.kind == NodeKind::FILE || node.kind == NodeKind::LINK) {
    text.append(" ").append(node.any_bytes ? std::string("(any content)") : shown(node.bytes));
  }
  return text;
}

// A mode counts only when both sides have one, so a node made without a mode accepts whichever is
// found. Only the expected side can waive the content. Paths are not compared, as the caller has
// already paired the nodes by path.
bool matches(const Node& expected, const Node& actual) {
  if (expected.kind != actual.kind) return false;
  if (expected.mode && actual.mode && *expected.mode != *actual.mode) return false;
  return expected.any_bytes || expected.bytes == actual.bytes;
}

}  // namespace

Node file(std::string path, std::string_view bytes, std::optional<unsigned> mode) {
  return {NodeKind::FILE, std::move(path), std::string(bytes), mode, false};
}

Node file_with_any_bytes(std::string path) { return {NodeKind::FILE, std::move(path), {}, std::nullopt, true}; }

Node folder(std::string path, std::optional<unsigned> mode) {
  return {NodeKind::FOLDER, std::move(path), {}, mode, false};
}

Node link(std::string path, std::string target) {
  return {NodeKind::LINK, std::move(path), std::move(target), std::nullopt, false};
}

Node fifo(std::string path) { return {NodeKind::FIFO, std::move(path), {}, std::nullopt, false}; }

void make_tree(const std::string& root, const std::vector<Node>& nodes,
               const std::function<std::string(std::string_view)>& expand) {
  const Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failed ASSERT returns from this function only; the calling test goes on unless it checks for
  // the failure itself.
  ASSERT_TRUE(root_fd.ok()) << root;
  for (const Node& node : nodes) {
    ASSERT_TRUE(make_node(root_fd.get(), node, expand))
        << "cannot make " << escaped(node.path) << ": " << std::strerror(errno);
  }
  // Runs backwards so that a folder listed before its contents is restricted after them. With "a"
  // at 0000 ahead of "a/b", setting "a" first would keep an ordinary user from reaching "a/b".
  for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
    if (!node->mode) continue;
    std::string leaf;
    const Fd parent = open_parent(root_fd.get(), node->path, leaf, false);
    ASSERT_TRUE(parent.ok() && ::fchmodat(parent.get(), leaf.c_str(), *node->mode, 0) == 0)
        << "cannot set the mode of " << escaped(node->path);
  }
}

Tree snapshot(const std::string& root) {
  Tree tree;
  const Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A root that cannot be opened gives an empty tree, just as an empty folder does.
  if (root_fd.ok()) snapshot_folder(root_fd.get(), "", tree);
  return tree;
}

std::string tree_difference(const Tree& expected, const Tree& actual) {
  std::string report;
  for (const auto& [path, node] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      report += "  missing    " + escaped(path) + ": " + describe(node) + "\n";
    } else if (!matches(node, found->second)) {
      report += "  differs    " + escaped(path) + ":\n      expected " + describe(node) + "\n      actual   " +
                describe(found->second) + "\n";
    }
  }
  // The first loop cannot see paths that only the actual tree has, so this one adds them. An empty
  // report means the trees match.
  for (const auto& [path, node] : actual) {
    if (!expected.contains(path)) report += "  unexpected " + escaped(path) + ": " + describe(node) + "\n";
  }
  return report;
}

void remove_contents(const std::string& root) {
  const Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Only the contents go; the root folder itself stays.
  if (root_fd.ok()) remove_folder_contents(root_fd.get());
}

}  // namespace pagemigrate::e2e
