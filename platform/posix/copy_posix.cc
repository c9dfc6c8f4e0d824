#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/fd_io_posix.h"
#include "platform/posix/native_path_posix.h"

namespace pagemigrate::platform {
namespace {

constexpr std::size_t COPY_BUFFER_SIZE = 128 * 1024;
// The kernel is handed this much at a time, so that an interruption is seen
// within a few milliseconds even in a copy of gigabytes.
constexpr std::size_t KERNEL_COPY_PIECE = 4 * 1024 * 1024;

enum class KernelCopy { DONE, UNSUPPORTED, FAILED };

// Lets the kernel move the bytes (or share extents) without a trip through
// user space. UNSUPPORTED leaves both offsets where the rest must go on;
// FAILED leaves errno saying why.
KernelCopy copy_in_kernel(int from, int to, std::size_t size) {
#ifdef __linux__
  std::size_t copied = 0;
  while (copied < size) {
    if (work_stop_requested()) {
      errno = EINTR;
      return KernelCopy::FAILED;
    }
    const std::size_t piece = std::min(size - copied, KERNEL_COPY_PIECE);
    const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, piece, 0);
    if (moved < 0) {
      if (errno == EINTR) continue;
      const bool hard = errno == EIO || errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
      return hard ? KernelCopy::FAILED : KernelCopy::UNSUPPORTED;
    }
    // Some file systems report 0 early; the plain loop finishes the file.
    if (moved == 0) return KernelCopy::UNSUPPORTED;
    copied += static_cast<std::size_t>(moved);
  }
  return KernelCopy::DONE;
#else
  (void)from;
  (void)to;
  (void)size;
  return KernelCopy::UNSUPPORTED;
#endif
}

Result copy_through_buffer(int from, int to) {
  std::array<char, COPY_BUFFER_SIZE> buffer;
  for (;;) {
    if (work_stop_requested()) return Result(Fault::OTHER);
    const ssize_t got = read_some(from, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0 || !write_all(to, buffer.data(), static_cast<std::size_t>(got))) return failed_with_errno();
  }
}

Result copy_contents(int from, int to, std::size_t size) {
  switch (copy_in_kernel(from, to, size)) {
    case KernelCopy::FAILED:
      return failed_with_errno();
    case KernelCopy::DONE:
      // The file may have grown since it was measured.
      [[fallthrough]];
    case KernelCopy::UNSUPPORTED:
      return copy_through_buffer(from, to);
  }
  return Result(Fault::OTHER);
}

}  // namespace

Result copy_file(const std::string& source, const std::string& destination) {
  const std::string target = native_path(destination);
  struct stat info {};
  const int from = open_regular_for_reading(native_path(source).c_str(), &info);
  if (from < 0) return failed_with_errno();
  const int to = create_new_file(target.c_str(), permission_bits(info.st_mode));
  if (to < 0) {
    const Result opened = failed_with_errno();
    ::close(from);
    return opened;
  }
  Result copied = copy_contents(from, to, static_cast<std::size_t>(info.st_size));
  if (::close(to) != 0 && copied) copied = failed_with_errno();
  ::close(from);
  if (!copied) ::unlink(target.c_str());
  return copied;
}

}  // namespace pagemigrate::platform
