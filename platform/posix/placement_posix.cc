#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/native_path_posix.h"

namespace pagemigrate::platform {
namespace {

// As many links as the kernel follows in one lookup.
constexpr std::size_t MOST_LINKS = 40;

std::deque<std::string> names_of(std::string_view path) {
  std::deque<std::string> names;
  while (!path.empty()) {
    const std::size_t slash = std::min(path.find('/'), path.size());
    if (slash > 0) names.emplace_back(path.substr(0, slash));
    path.remove_prefix(std::min(slash + 1, path.size()));
  }
  return names;
}

std::optional<std::string> working_folder() {
  const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
  if (!folder) return std::nullopt;
  return std::string(folder.get());
}

std::optional<std::string> link_target(const std::string& link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t size = ::readlink(link.c_str(), target.data(), target.size());
    if (size <= 0) return std::nullopt;
    if (static_cast<std::size_t>(size) < target.size()) {
      target.resize(static_cast<std::size_t>(size));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Walks a path name by name as the kernel would, keeping the folder reached
// as a physical path. Two things differ: a link is followed even when its
// target is missing, and below a missing name the rest is taken by its
// letters, ".." removing the missing name before it, since the run may make
// that name and other systems read such paths so. A file in the middle of
// the path counts as missing, for the same reason.
//
// Given the folders a run has made by now, it walks as the kernel would once
// they are there: a missing name is only passed if it is one of them, and
// nothing is passed beyond a file.
class Resolver {
 public:
  Resolver(std::string start, std::deque<std::string> names, const PlannedFolder* planned = nullptr)
      : folder_(std::move(start)), pending_(std::move(names)), planned_(planned) {}

  // False when a step cannot be read or the links go on too long, or a name
  // on the way is not there and not planned.
  bool run() {
    while (!pending_.empty()) {
      std::string name = std::move(pending_.front());
      pending_.pop_front();
      if (!take(name)) return false;
    }
    return true;
  }

  // The nearest folder that exists on the way to what the path names.
  const std::string& folder() const { return folder_; }
  // Below folder(), the names that are not there yet.
  const std::vector<std::string>& missing() const { return missing_; }
  // What a planned walk ended on when that is not a folder.
  const std::optional<std::string>& file() const { return file_; }
  bool passed_planned_folder() const { return passed_planned_; }

 private:
  bool take(const std::string& name) {
    if (name == ".") return true;
    if (name == "..") {
      if (!missing_.empty()) {
        missing_.pop_back();
      } else {
        folder_.resize(std::max<std::size_t>(folder_.find_last_of('/'), 1));
      }
      return true;
    }
    if (!missing_.empty()) return take_missing(name);
    const std::string path = folder_ == "/" ? "/" + name : folder_ + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return false;
      return take_missing(name);
    }
    if (S_ISLNK(info.st_mode)) return follow(path);
    if (S_ISDIR(info.st_mode)) {
      folder_ = path;
      return true;
    }
    if (planned_ == nullptr) return take_missing(name);
    // The kernel passes nothing beyond a file.
    if (!pending_.empty()) return false;
    file_ = path;
    return true;
  }

  bool take_missing(const std::string& name) {
    missing_.push_back(name);
    if (planned_ == nullptr) return true;
    struct stat there {};
    if (::stat(folder_.c_str(), &there) != 0) return false;
    passed_planned_ = true;
    return (*planned_)(FolderId{static_cast<std::uint64_t>(there.st_dev), static_cast<std::uint64_t>(there.st_ino)},
                       missing_);
  }

  bool follow(const std::string& link) {
    if (++links_ > MOST_LINKS) return false;
    const std::optional<std::string> target = link_target(link);
    if (!target) return false;
    if (target->front() == '/') folder_.assign(1, '/');
    std::deque<std::string> names = names_of(*target);
    pending_.insert(pending_.begin(), names.begin(), names.end());
    return true;
  }

  std::string folder_;  // absolute, every name in it a folder, not a link
  std::deque<std::string> pending_;
  std::vector<std::string> missing_;
  std::size_t links_ = 0;
  const PlannedFolder* planned_;
  std::optional<std::string> file_;
  bool passed_planned_ = false;
};

std::optional<Resolver> resolved(const std::string& path, const PlannedFolder* planned = nullptr) {
  const std::string native = native_path(path);
  std::optional<std::string> start = native.starts_with('/') ? "/" : working_folder();
  if (!start) return std::nullopt;
  Resolver resolver(std::move(*start), names_of(native), planned);
  if (!resolver.run()) return std::nullopt;
  return resolver;
}

// The tool's form of a physical path; nothing where a name in it holds the
// tool's separator.
std::optional<std::string> tool_path(std::string native) {
  if (native.find('\\') != std::string::npos) return std::nullopt;
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

}  // namespace

Placement placement(const std::string& path, const FolderId& folder) {
  const std::optional<Resolver> resolver = resolved(path);
  if (!resolver) return Placement::UNKNOWN;
  const std::vector<FolderId> chain = native_ancestry(resolver->folder());
  if (chain.empty()) return Placement::UNKNOWN;
  return std::find(chain.begin(), chain.end(), folder) != chain.end() ? Placement::INSIDE : Placement::OUTSIDE;
}

std::optional<LinkTarget> target_once_made(const std::string& path, const PlannedFolder& planned) {
  const std::optional<Resolver> resolver = resolved(path, &planned);
  if (!resolver || !resolver->passed_planned_folder() || !resolver->missing().empty()) return std::nullopt;
  std::optional<std::string> target = tool_path(resolver->file().value_or(resolver->folder()));
  if (!target) return std::nullopt;
  return LinkTarget{std::move(*target), !resolver->file()};
}

}  // namespace pagemigrate::platform
