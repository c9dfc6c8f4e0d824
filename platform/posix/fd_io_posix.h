#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace pagemigrate::platform {

// The fault errno names; read at once, before any clean-up call changes it.
inline Fault fault_of(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return Fault::NO_ROOM;
    case EMFILE:
    case ENFILE:
      return Fault::NO_HANDLES;
    case EEXIST:
      return Fault::NAME_TAKEN;
    default:
      return Fault::OTHER;
  }
}

inline Result failed_with_errno() { return Result(fault_of(errno)); }

// A call a signal broke off is tried again, unless that signal asked the
// run to stop: a pipe or terminal that blocks must not hold the run.
inline bool worth_retrying() { return errno == EINTR && !interruption_requested(); }

// A descriptor that whoever shares it left non-blocking is waited on until
// it takes more, unless a stop is asked for meanwhile. False then.
inline bool wait_until_writable(int fd) {
  for (;;) {
    if (interruption_requested()) return false;
    pollfd watched{fd, POLLOUT, 0};
    const int ready = ::poll(&watched, 1, 100);
    // An error or a hang-up is for the write to tell.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// write(2) may take less than asked, be interrupted or find the descriptor
// full; each is retried.
inline bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (worth_retrying()) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable(fd)) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The next stretch of data at or after from, as [data, hole): false past
// the last one, or with errno set where the system cannot tell (then the
// whole file is one stretch to read).
inline bool next_data(int fd, off_t from, off_t& data, off_t& hole) {
  data = ::lseek(fd, from, SEEK_DATA);
  if (data < 0) return false;
  hole = ::lseek(fd, data, SEEK_HOLE);
  return hole >= 0;
}

inline ssize_t read_some(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, capacity);
    if (got >= 0 || !worth_retrying()) return got;
  }
}

// Regular files only: O_NONBLOCK keeps a FIFO's open from waiting for a
// writer, and the check afterwards turns every non-regular file away. On
// failure errno says why.
int open_regular_for_reading(const char* path, struct stat* info_out = nullptr, bool follow_link = true);

// What passes from a source to what is made from it: read, write and search
// for owner, group and others. What is made belongs to whoever runs the tool,
// so a setuid or setgid bit would hand that user's rights on, and a sticky
// bit guards a shared folder that the copy is not.
inline mode_t permission_bits(mode_t mode) { return mode & 0777; }

// A new file for writing with exactly these bits, the umask notwithstanding;
// nothing already at path is touched, and nothing is left on failure.
int create_new_file(const char* path, mode_t bits);

// A new file for final_path (a native path) with exactly these bits, that no
// name shows until name_pending_file: unnamed, or under the temporary name it
// leaves in temporary. -1 with errno set on failure.
int open_pending_file(const std::string& final_path, mode_t bits, std::string& temporary);

// Gives the file its name, flushed first where it must survive a power loss,
// never taking the place of what has the name; closes it in every case, and
// leaves nothing behind on failure, with name_refused set where the name is
// what failed.
Result name_pending_file(int fd, const std::string& temporary, const std::string& final_path, Durability durability,
                         bool* name_refused = nullptr);

// Closes the file and leaves nothing of it.
void drop_pending_file(int fd, const std::string& temporary);

}  // namespace pagemigrate::platform
