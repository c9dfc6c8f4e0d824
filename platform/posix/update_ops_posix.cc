// Bringing an existing destination up to date. Every entry is reached from a
// descriptor of its folder, so that a link found at the entry itself is
// renamed or removed as the link it is and never followed; the folders on
// the way to it may be links.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/fd_io_posix.h"
#include "platform/posix/native_path_posix.h"
#include "platform/temporary_name.h"

namespace pagemigrate::platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A native path as the folder that holds it and its own name there.
struct EntryPlace {
  std::string folder;
  std::string name;
};

EntryPlace place_of(const std::string& path) {
  const std::string native = native_path(path);
  const std::size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return {".", native};
  return {slash == 0 ? "/" : native.substr(0, slash), native.substr(slash + 1)};
}

bool names_an_entry(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

// The folder itself is reached as any path is, links and all.
Result open_folder(const EntryPlace& place, Descriptor& folder) {
  if (!names_an_entry(place.name)) return Result(Fault::OTHER);
  folder = Descriptor(::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return failed_with_errno();
  return {};
}

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

// Within one folder, never over an entry already there (EEXIST).
bool rename_without_replacing(int folder, const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
  if (!unsupported(errno)) return false;
#elif defined(__linux__) && defined(SYS_renameat2)
  constexpr unsigned NO_REPLACE = 1;
  if (::syscall(SYS_renameat2, folder, from, folder, to, NO_REPLACE) == 0) return true;
  if (!unsupported(errno)) return false;
#endif
  // A file system that cannot refuse a taken name itself gets a look first;
  // only a name made between the look and the rename is lost.
  struct stat there {};
  if (::fstatat(folder, to, &there, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::renameat(folder, from, folder, to) == 0;
}

// A folder being emptied, its names read whole and sorted at once, so that
// the removal of a deep tree holds one descriptor a level (and one more for
// a moment while a folder is read) and no listing.
struct FolderBeingEmptied {
  Descriptor folder;
  std::string path;  // the tool's
  std::string name;  // in the folder above
  std::vector<std::string> names;
  std::size_t next = 0;
};

// The listing gets a copy of the descriptor, since closing it closes that.
Result read_names(int folder, std::vector<std::string>& names) {
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return failed_with_errno();
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    const Result failed = failed_with_errno();
    ::close(copy);
    return failed;
  }
  for (;;) {
    errno = 0;
    const struct dirent* found = ::readdir(listing);
    if (found == nullptr) break;
    if (names_an_entry(found->d_name)) names.emplace_back(found->d_name);
  }
  const Result listed = errno == 0 ? Result() : failed_with_errno();
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return listed;
}

// A file, link, FIFO or device goes at once; a folder is opened and pushed,
// to be emptied before it goes itself.
Result remove_or_enter(int folder, const std::string& name, const std::string& path, const RemovalNotice& removing,
                       std::vector<FolderBeingEmptied>& emptying) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return failed_with_errno();
  if (!S_ISDIR(info.st_mode)) {
    if (!removing(path, false)) return Result(Fault::OTHER);
    if (::unlinkat(folder, name.c_str(), 0) != 0) return failed_with_errno();
    return {};
  }
  FolderBeingEmptied entered;
  entered.folder = Descriptor(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!entered.folder) return failed_with_errno();
  if (const Result listed = read_names(entered.folder.get(), entered.names); !listed) return listed;
  entered.path = path;
  entered.name = name;
  emptying.push_back(std::move(entered));
  return {};
}

}  // namespace

std::optional<std::string> temporary_path_beside(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return temporary_path_beside(path, separator == std::string::npos ? 0 : separator + 1, PATH_MAX - 1);
}

// Where an old entry is there, the two are exchanged and the old one then
// removed under the temporary name: a rename over a file makes some file
// systems write the new one out first, on the one thread that renames.
bool swapped(int folder, const char* temporary, const char* name, bool old_there) {
#if defined(RENAME_EXCHANGE)
  if (!old_there || ::renameat2(folder, temporary, folder, name, RENAME_EXCHANGE) != 0) return false;
  ::unlinkat(folder, temporary, 0);
  return true;
#else
  static_cast<void>(folder), static_cast<void>(temporary), static_cast<void>(name), static_cast<void>(old_there);
  return false;
#endif
}

// By whole paths, which renameat never follows at their last step: the swap
// comes as its line is printed, while other work may hold every descriptor
// the run may have, and needs none of its own.
Result replace_entry(const std::string& temporary, const std::string& destination, Durability durability) {
  const EntryPlace from = place_of(temporary);
  const EntryPlace to = place_of(destination);
  if (from.folder != to.folder || !names_an_entry(from.name) || !names_an_entry(to.name)) return Result(Fault::OTHER);
  const std::string from_path = native_path(temporary);
  const std::string to_path = native_path(destination);
  // A folder temporary would take the place of an empty folder.
  struct stat there {};
  if (::fstatat(AT_FDCWD, to_path.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode)) {
    return Result(Fault::OTHER);
  }
  if (!swapped(AT_FDCWD, from_path.c_str(), to_path.c_str(), there.st_mode != 0) &&
      ::renameat(AT_FDCWD, from_path.c_str(), AT_FDCWD, to_path.c_str()) != 0) {
    return failed_with_errno();
  }
  if (durability != Durability::SYNCED) return {};
  Descriptor folder;
  if (const Result opened = open_folder(to, folder); !opened) return opened;
  if (::fsync(folder.get()) != 0) return failed_with_errno();
  return {};
}

Result set_aside(const std::string& path, std::string& aside) {
  const EntryPlace place = place_of(path);
  Descriptor folder;
  if (const Result opened = open_folder(place, folder); !opened) return opened;
  struct stat there {};
  if (::fstatat(folder.get(), place.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return failed_with_errno();
  if (S_ISDIR(there.st_mode)) return Result(Fault::OTHER);
  for (int tries = 0; tries < TEMPORARY_NAME_TRIES; ++tries) {
    const std::optional<std::string> drawn = temporary_path_beside(path);
    if (!drawn) return Result(Fault::OTHER);
    if (rename_without_replacing(folder.get(), place.name.c_str(), place_of(*drawn).name.c_str())) {
      aside = *drawn;
      return {};
    }
    if (errno != EEXIST) return failed_with_errno();
  }
  return Result(Fault::NAME_TAKEN);
}

Result restore_entry(const std::string& aside, const std::string& path) {
  const EntryPlace from = place_of(aside);
  const EntryPlace to = place_of(path);
  if (from.folder != to.folder || !names_an_entry(from.name)) return Result(Fault::OTHER);
  Descriptor folder;
  if (const Result opened = open_folder(to, folder); !opened) return opened;
  if (!rename_without_replacing(folder.get(), from.name.c_str(), to.name.c_str())) return failed_with_errno();
  return {};
}

// Depth first on a stack of its own: a tree thousands deep needs no more
// than one descriptor a level, and no C++ stack.
Result remove_entry(const std::string& path, const RemovalNotice& removing) {
  const EntryPlace top = place_of(path);
  Descriptor above;
  if (const Result opened = open_folder(top, above); !opened) return opened;
  std::vector<FolderBeingEmptied> emptying;
  if (const Result first = remove_or_enter(above.get(), top.name, path, removing, emptying); !first) return first;
  while (!emptying.empty()) {
    FolderBeingEmptied& at = emptying.back();
    if (at.next < at.names.size()) {
      const std::string name = at.names[at.next++];
      const std::string entry_path = at.path + "\\" + name;
      const int folder = at.folder.get();
      if (const Result done = remove_or_enter(folder, name, entry_path, removing, emptying); !done) return done;
      continue;
    }
    const std::string emptied_path = std::move(at.path);
    const std::string emptied_name = std::move(at.name);
    emptying.pop_back();
    const int folder = emptying.empty() ? above.get() : emptying.back().folder.get();
    if (!removing(emptied_path, true)) return Result(Fault::OTHER);
    if (::unlinkat(folder, emptied_name.c_str(), AT_REMOVEDIR) != 0) return failed_with_errno();
  }
  return {};
}

namespace {

// A file or folder the owner may not read cannot be opened for fchmod; on
// Linux an O_PATH descriptor holds it all the same and /proc reaches it.
int open_entry_for_bits(const std::string& native, bool& through_proc) {
  through_proc = false;
  const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) {
    through_proc = true;
    return ::open(native.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  }
#endif
  return fd;
}

bool change_bits(int fd, bool through_proc, mode_t bits) {
  if (!through_proc) return ::fchmod(fd, bits) == 0;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::chmod(self.c_str(), bits) == 0;
}

bool is_file_or_folder(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

}  // namespace

// As copy_permission_bits: a folder keeps the setgid bit it has.
Result copy_permission_bits_to_entry(const std::string& source, const std::string& destination) {
  struct stat from {};
  if (::stat(native_path(source).c_str(), &from) != 0) return failed_with_errno();
  const std::string native = native_path(destination);
  // Looked at first, so that no device is ever opened.
  struct stat there {};
  if (::lstat(native.c_str(), &there) != 0) return failed_with_errno();
  if (!is_file_or_folder(there.st_mode)) return Result(Fault::OTHER);
  bool through_proc = false;
  const Descriptor entry(open_entry_for_bits(native, through_proc));
  if (!entry) return failed_with_errno();
  struct stat opened {};
  if (::fstat(entry.get(), &opened) != 0) return failed_with_errno();
  if (!is_file_or_folder(opened.st_mode)) return Result(Fault::OTHER);
  const mode_t kept = S_ISDIR(opened.st_mode) ? opened.st_mode & S_ISGID : 0;
  if (!change_bits(entry.get(), through_proc, permission_bits(from.st_mode) | kept)) return failed_with_errno();
  return {};
}

}  // namespace pagemigrate::platform
