#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/fd_io_posix.h"
#include "platform/posix/native_path_posix.h"

namespace pagemigrate::platform {

int open_regular_for_reading(const char* path, struct stat* info_out) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (info_out != nullptr) *info_out = info;
  return fd;
}

int create_new_file(const char* path, mode_t bits) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
  if (fd < 0) return -1;
  if (::fchmod(fd, bits) != 0) {
    ::close(fd);
    ::unlink(path);
    return -1;
  }
  return fd;
}

InputFile::~InputFile() { close(); }

bool InputFile::open(const std::string& path) {
  close();
  const int fd = open_regular_for_reading(native_path(path).c_str());
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

std::ptrdiff_t InputFile::read(char* buffer, std::size_t capacity) {
  return read_some(static_cast<int>(handle_), buffer, capacity);
}

void InputFile::close() {
  if (handle_ == NO_HANDLE) return;
  ::close(static_cast<int>(handle_));
  handle_ = NO_HANDLE;
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::create(const std::string& path, const InputFile& made_from) {
  close();
  struct stat source {};
  if (::fstat(static_cast<int>(made_from.handle_), &source) != 0) return false;
  const std::string output = native_path(path);
  int fd = create_new_file(output.c_str(), permission_bits(source.st_mode));
  // A file already there is emptied, but its bits are not the tool's to change.
  if (fd < 0 && errno == EEXIST) fd = ::open(output.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool OutputFile::write(const char* bytes, std::size_t size) {
  return write_all(static_cast<int>(handle_), bytes, size);
}

bool OutputFile::close() {
  if (handle_ == NO_HANDLE) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = NO_HANDLE;
  return ::close(fd) == 0;
}

bool remove_file(const std::string& path) { return ::unlink(native_path(path).c_str()) == 0; }

}  // namespace pagemigrate::platform
