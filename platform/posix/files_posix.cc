/*
 * Opens, reads, writes, looks at and removes single files by their native paths. An input file
 * records its size and mode bits as it opens, and an output file made from it takes its permission
 * bits from there. An output is either written in place under its own name or kept pending, and
 * then gets that name when it is closed. Closing is thus the step that can still fail after every
 * write went well, and an output destroyed without it is discarded.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/fd_io_posix.h"
#include "platform/posix/native_path_posix.h"

namespace pagemigrate::platform {

int open_regular_for_reading(const char* path, struct stat* info_out, bool follow_link) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat info {};
  // The open descriptor is looked at, not the path again, so the file checked is the one that will
  // be read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (info_out != nullptr) *info_out = info;
  return fd;
}

namespace {

// What the umask or a folder's default ACL took off; the usual umask takes
// nothing off the usual bits, and a look costs far less than a change.
bool has_bits(int fd, mode_t bits) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && (info.st_mode & 07777) == bits;
}

}  // namespace

int create_new_file(const char* path, mode_t bits) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
  if (fd < 0) return -1;
  // With umask 022, bits 0664 arrive as 0644 and need the change; 0644 arrives whole, and the look
  // is enough.
  if (!has_bits(fd, bits) && ::fchmod(fd, bits) != 0) {
    // The clean-up calls may set errno themselves, and the caller reads the reason from it.
    const int error = errno;
    ::close(fd);
    ::unlink(path);
    errno = error;
    return -1;
  }
  return fd;
}

InputFile::~InputFile() { close(); }

Result InputFile::open_file(const std::string& path, bool follow_link) {
  close();
  struct stat info {};
  const int fd = open_regular_for_reading(native_path(path).c_str(), &info, follow_link);
  if (fd < 0) return failed_with_errno();
  handle_ = fd;
  permission_bits_ = permission_bits(info.st_mode);
  // Unlike the permission bits, these keep setuid, setgid and sticky: a mode of 04755 gives 04755
  // here and 0755 there.
  mode_bits_ = static_cast<std::uint32_t>(info.st_mode & 07777);
  size_ = static_cast<std::uint64_t>(info.st_size);
  return {};
}

std::optional<std::uint32_t> InputFile::mode_bits() const { return mode_bits_; }

std::ptrdiff_t InputFile::read(char* buffer, std::size_t capacity) {
  return read_some(static_cast<int>(handle_), buffer, capacity);
}

// Counts what lies outside holes: data at [0, 4096) and [8192, 12288) gives 8192, whatever the
// file's size. The search moves the offset that read goes on from, so it is put back afterwards.
std::uint64_t InputFile::data_bytes(std::uint64_t size) const {
  const int fd = static_cast<int>(handle_);
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return size;
  std::uint64_t data_size = 0;
  off_t data = 0;
  off_t hole = 0;
  errno = 0;
  while (next_data(fd, hole, data, hole)) data_size += static_cast<std::uint64_t>(hole - data);
  // ENXIO means no data lies further on, the normal end. After another error the sum may be short,
  // so the full size is given.
  const bool told = errno == ENXIO || errno == 0;
  ::lseek(fd, at, SEEK_SET);
  return told ? std::min(data_size, size) : size;
}

void InputFile::close() {
  if (handle_ == NO_HANDLE) return;
  ::close(static_cast<int>(handle_));
  handle_ = NO_HANDLE;
}

OutputFile::~OutputFile() { discard(); }

Result OutputFile::create(const std::string& path, const InputFile& made_from) {
  discard();
  const std::string output = native_path(path);
  int fd = create_new_file(output.c_str(), static_cast<mode_t>(made_from.permission_bits_));
  // A file already there is emptied, but its bits are not the tool's to change.
  if (fd < 0 && errno == EEXIST) fd = ::open(output.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return failed_with_errno();
  handle_ = fd;
  return {};
}

Result OutputFile::create_new(const std::string& path, const InputFile& made_from, Durability durability) {
  discard();
  name_refused_ = false;
  final_path_ = native_path(path);
  const int fd = open_pending_file(final_path_, static_cast<mode_t>(made_from.permission_bits_), temporary_path_);
  if (fd < 0) return failed_with_errno();
  handle_ = fd;
  pending_ = true;
  durability_ = durability;
  return {};
}

Result OutputFile::write(const char* bytes, std::size_t size) {
  if (!write_all(static_cast<int>(handle_), bytes, size)) return failed_with_errno();
  return {};
}

Result OutputFile::close() {
  if (handle_ == NO_HANDLE) return {};
  const int fd = static_cast<int>(handle_);
  // Cleared first, so that the destructor's discard finds nothing left to close.
  handle_ = NO_HANDLE;
  if (pending_) {
    pending_ = false;
    return name_pending_file(fd, temporary_path_, final_path_, durability_, &name_refused_);
  }
  if (::close(fd) != 0) return failed_with_errno();
  return {};
}

// A file from create stays at its path with whatever was written; a pending one vanishes. After
// close this does nothing.
void OutputFile::discard() {
  if (handle_ == NO_HANDLE) return;
  const int fd = static_cast<int>(handle_);
  handle_ = NO_HANDLE;
  if (!pending_) {
    ::close(fd);
    return;
  }
  pending_ = false;
  drop_pending_file(fd, temporary_path_);
}

EntryKind entry_kind(const std::string& path) {
  struct stat info {};
  // Links are not followed, so one to a folder is OTHER. So is an entry that cannot be looked at:
  // MISSING is said on ENOENT alone.
  if (::lstat(native_path(path).c_str(), &info) != 0) return errno == ENOENT ? EntryKind::MISSING : EntryKind::OTHER;
  if (S_ISDIR(info.st_mode)) return EntryKind::FOLDER;
  return S_ISREG(info.st_mode) ? EntryKind::FILE : EntryKind::OTHER;
}

std::optional<std::uint32_t> mode_bits(const std::string& path) {
  struct stat info {};
  // Follows links, so a dangling one has no bits to give.
  if (::stat(native_path(path).c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(info.st_mode & 07777);
}

std::optional<std::uint64_t> file_size(const std::string& path) {
  struct stat info {};
  if (::stat(native_path(path).c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

Result remove_file(const std::string& path) {
  // Takes away a link itself, not its target.
  if (::unlink(native_path(path).c_str()) != 0) return failed_with_errno();
  return {};
}

}  // namespace pagemigrate::platform
