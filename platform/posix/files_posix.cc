#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/fd_io.h"
#include "platform/posix/native_path.h"

namespace pagemigrate::platform {

int open_regular_for_reading(const char* path, struct stat* info_out) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (info_out != nullptr) *info_out = info;
  return fd;
}

InputFile::~InputFile() { close(); }

Result InputFile::open(const std::string& path) {
  close();
  const int fd = open_regular_for_reading(native_path(path).c_str());
  if (fd < 0) return failed_with_errno();
  handle_ = fd;
  return {};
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

namespace {

Result open_output(const std::string& path, int how, NativeHandle& handle) {
  const int fd = ::open(native_path(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | how, 0666);
  if (fd < 0) return failed_with_errno();
  handle = fd;
  return {};
}

}  // namespace

Result OutputFile::create(const std::string& path) {
  close();
  return open_output(path, O_TRUNC, handle_);
}

Result OutputFile::create_new(const std::string& path) {
  close();
  return open_output(path, O_EXCL, handle_);
}

Result OutputFile::write(const char* bytes, std::size_t size) {
  if (!write_all(static_cast<int>(handle_), bytes, size)) return failed_with_errno();
  return {};
}

Result OutputFile::close() {
  if (handle_ == NO_HANDLE) return {};
  const int fd = static_cast<int>(handle_);
  handle_ = NO_HANDLE;
  if (::close(fd) != 0) return failed_with_errno();
  return {};
}

Result remove_file(const std::string& path) {
  if (::unlink(native_path(path).c_str()) != 0) return failed_with_errno();
  return {};
}

}  // namespace pagemigrate::platform
