#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/listing_state.h"
#include "platform/platform.h"
#include "platform/posix/fd_io_posix.h"
#include "platform/posix/native_path_posix.h"

namespace pagemigrate::platform {
namespace {

FolderId id_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// A link's kind is left for when it is handed out: its target may be made by
// the walk in the meantime.
ListingEntry describe_entry(int folder_fd, const struct dirent& found) {
  ListingEntry entry;
  entry.name = found.d_name;
  unsigned char type = found.d_type;
  struct stat info {};
  if (type == DT_UNKNOWN && ::fstatat(folder_fd, found.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
  }
  entry.is_link = type == DT_LNK;
  entry.is_folder = type == DT_DIR;
  return entry;
}

}  // namespace

// Links are followed: one to a folder is walked, a dangling one is a file.
bool link_leads_to_folder(const std::string& folder, const std::string& name) {
  struct stat info {};
  const std::string path = folder + "/" + name;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FolderListing::FolderListing(std::string_view pattern) {
  std::string native_folder = native_folder_of_pattern(pattern);
  DIR* folder = ::opendir(native_folder.c_str());
  if (folder == nullptr) {
    fault_ = fault_of(errno);
    return;
  }
  auto state = std::make_unique<State>();
  state->folder = std::move(native_folder);
  for (;;) {
    errno = 0;
    const struct dirent* found = ::readdir(folder);
    if (found == nullptr) {
      state->failed_part_way = errno != 0;
      if (errno != 0) fault_ = fault_of(errno);
      break;
    }
    state->entries.push_back(describe_entry(::dirfd(folder), *found));
  }
  ::closedir(folder);
  sort_by_name(state->entries);
  state_ = std::move(state);
}

std::optional<FolderId> folder_id(const std::string& path) {
  struct stat info {};
  if (::stat(native_folder(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return id_of(info);
}

std::vector<FolderId> folder_ancestry(const std::string& path) { return native_ancestry(native_folder(path)); }

std::vector<FolderId> native_ancestry(const std::string& native) {
  std::vector<FolderId> chain;
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (resolved == nullptr) return chain;
  std::string physical(resolved);
  std::free(resolved);
  for (;;) {
    struct stat info {};
    if (::stat(physical.c_str(), &info) != 0) return {};
    chain.push_back(id_of(info));
    if (physical == "/") return chain;
    const auto slash = physical.find_last_of('/');
    physical.resize(slash == 0 ? 1 : slash);
  }
}

bool name_is_addressable(std::string_view name) {
  // A backslash in a name would read as a separator in the tool's paths.
  return name.find('\\') == std::string_view::npos;
}

namespace {

// A umask that takes the owner's own bits would keep the walk out.
bool let_owner_in(const std::string& folder, mode_t owner_only) {
  struct stat made {};
  if (::stat(folder.c_str(), &made) != 0) return false;
  if ((made.st_mode & owner_only) == owner_only) return true;
  return ::chmod(folder.c_str(), (made.st_mode & S_ISGID) | owner_only) == 0;
}

}  // namespace

Result create_private_folder(const std::string& path) {
  constexpr mode_t OWNER_ONLY = 0700;
  const std::string folder = native_path(path);
  if (::mkdir(folder.c_str(), OWNER_ONLY) != 0) return failed_with_errno();
  if (let_owner_in(folder, OWNER_ONLY)) return {};
  // Not the run's to fill: left behind, it would make a redo of this step
  // find its own name taken.
  const Result failed = failed_with_errno();
  ::rmdir(folder.c_str());
  return failed;
}

// The setgid bit the folder got from its parent stays, as a shared folder's
// group keeps passing on; none of the source's own special bits come over.
Result copy_permission_bits(const std::string& source, const std::string& destination) {
  const std::string folder = native_path(destination);
  struct stat from {};
  struct stat made {};
  if (::stat(native_path(source).c_str(), &from) != 0 || ::stat(folder.c_str(), &made) != 0) {
    return failed_with_errno();
  }
  if (::chmod(folder.c_str(), permission_bits(from.st_mode) | (made.st_mode & S_ISGID)) != 0) {
    return failed_with_errno();
  }
  return {};
}

Result remove_folder(const std::string& path) {
  if (::rmdir(native_path(path).c_str()) != 0) return failed_with_errno();
  return {};
}

}  // namespace pagemigrate::platform
