// A file the run makes is written where no name shows it and gets its name
// only once it is whole, so that a process killed at any moment leaves no
// half-written file under a name the migration gives. Linux makes the file
// unnamed (O_TMPFILE) and links it into place; elsewhere, or where the file
// system or the process's rights refuse that, it is written under a
// temporary name beside it and moved into place without replacing anything.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/fd_io_posix.h"
#include "platform/posix/native_path_posix.h"
#include "platform/temporary_name.h"

namespace pagemigrate::platform {
namespace {

// How an unnamed file is given its name; found with the run's first file
// and kept, since it depends on the kernel, /proc and the process's rights.
enum class Naming { UNDECIDED, EMPTY_PATH, PROC_LINK, TEMPORARY };

std::atomic<Naming> naming{Naming::UNDECIDED};
std::atomic<bool> unnamed_refused{false};

std::optional<std::string> temporary_beside(const std::string& final_path) {
  const std::size_t slash = final_path.find_last_of('/');
  return temporary_path_beside(final_path, slash == std::string::npos ? 0 : slash + 1, PATH_MAX - 1);
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool link_unnamed(int fd, const std::string& name, Naming how) {
#ifdef __linux__
  if (how == Naming::EMPTY_PATH) return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
#else
  (void)fd;
  (void)name;
  (void)how;
  errno = ENOTSUP;
  return false;
#endif
}

// Errors that say the system makes no unnamed files here, as opposed to a
// folder that cannot take one more file.
bool unnamed_unsupported(int error) {
  return error == EOPNOTSUPP || error == ENOTSUP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

int open_unnamed(const std::string& final_path, mode_t bits) {
#ifdef O_TMPFILE
  const int fd = ::open(folder_of(final_path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, bits);
  if (fd < 0) return -1;
  struct stat info {};
  if ((::fstat(fd, &info) != 0 || (info.st_mode & 07777) != bits) && ::fchmod(fd, bits) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
#else
  (void)final_path;
  (void)bits;
  errno = ENOTSUP;
  return -1;
#endif
}

// A new file under a temporary name beside final_path; where not even the
// shortest such name fits, under final_path itself, as before files were
// kept unnamed.
int open_under_temporary_name(const std::string& final_path, mode_t bits, std::string& temporary) {
  for (int tries = 0; tries < TEMPORARY_NAME_TRIES; ++tries) {
    temporary = temporary_beside(final_path).value_or(final_path);
    const int fd = create_new_file(temporary.c_str(), bits);
    if (fd >= 0 || errno != EEXIST || temporary == final_path) return fd;
  }
  return -1;
}

// The first unnamed file finds out how such files get a name: it is linked
// under a temporary name, which it then keeps until it is whole. ENOENT is
// what a refused AT_EMPTY_PATH and a missing /proc both answer.
int decide_naming(int fd, const std::string& final_path, std::string& temporary) {
  for (int tries = 0; tries < TEMPORARY_NAME_TRIES; ++tries) {
    temporary = *temporary_beside(final_path);
    for (const Naming how : {Naming::EMPTY_PATH, Naming::PROC_LINK}) {
      if (link_unnamed(fd, temporary, how)) {
        naming.store(how, std::memory_order_relaxed);
        return fd;
      }
      if (errno != ENOENT && errno != EPERM) break;
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT || errno == EPERM) naming.store(Naming::TEMPORARY, std::memory_order_relaxed);
    break;
  }
  const int error = errno;
  ::close(fd);
  temporary.clear();
  errno = error;
  return -1;
}

// Without replacing anything: renameat2 where the file system has it, else
// a second link and the temporary one removed, and where a file system has
// neither, a look before the rename.
bool move_without_replacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP) return false;
#endif
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP && errno != EMLINK) return false;
  struct stat there {};
  if (::lstat(to.c_str(), &there) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

Result failed_and_closed(int fd) {
  const Result failed = failed_with_errno();
  ::close(fd);
  return failed;
}

}  // namespace

void refuse_unnamed_files(bool refuse) { unnamed_refused.store(refuse, std::memory_order_relaxed); }

int open_pending_file(const std::string& final_path, mode_t bits, std::string& temporary) {
  temporary.clear();
  const Naming how = naming.load(std::memory_order_relaxed);
  // Where no temporary name fits, the way of naming is found with a later file.
  const bool can_decide = how != Naming::UNDECIDED || temporary_beside(final_path).has_value();
  if (how != Naming::TEMPORARY && can_decide && !unnamed_refused.load(std::memory_order_relaxed)) {
    int fd = open_unnamed(final_path, bits);
    if (fd >= 0 && how == Naming::UNDECIDED) fd = decide_naming(fd, final_path, temporary);
    if (fd >= 0) return fd;
    if (unnamed_unsupported(errno)) naming.store(Naming::TEMPORARY, std::memory_order_relaxed);
    if (naming.load(std::memory_order_relaxed) != Naming::TEMPORARY) return -1;
  }
  return open_under_temporary_name(final_path, bits, temporary);
}

Result name_pending_file(int fd, const std::string& temporary, const std::string& final_path, Durability durability,
                         bool* name_refused) {
  bool refused_here = false;
  bool& refused = name_refused != nullptr ? *name_refused : refused_here;
  refused = false;
  if (durability == Durability::SYNCED && ::fsync(fd) != 0) {
    const Result failed = failed_and_closed(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
    return failed;
  }
  if (temporary.empty()) {
    if (!link_unnamed(fd, final_path, naming.load(std::memory_order_relaxed))) {
      refused = true;
      return failed_and_closed(fd);
    }
    if (::close(fd) == 0) return {};
    const Result failed = failed_with_errno();
    ::unlink(final_path.c_str());
    return failed;
  }
  if (::close(fd) != 0) {
    const Result failed = failed_with_errno();
    ::unlink(temporary.c_str());
    return failed;
  }
  if (temporary != final_path && !move_without_replacing(temporary, final_path)) {
    refused = true;
    const Result failed = failed_with_errno();
    ::unlink(temporary.c_str());
    return failed;
  }
  return {};
}

void drop_pending_file(int fd, const std::string& temporary) {
  ::close(fd);
  if (!temporary.empty()) ::unlink(temporary.c_str());
}

Result flush_folder(const std::string& path) {
  const int fd = ::open(native_path(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed_with_errno();
  if (::fsync(fd) != 0) return failed_and_closed(fd);
  ::close(fd);
  return {};
}

}  // namespace pagemigrate::platform
