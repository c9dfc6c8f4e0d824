#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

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
KernelCopy copy_in_kernel(int from, int to, std::size_t size, const WorkControl& control) {
#ifdef __linux__
  std::size_t copied = 0;
  while (copied < size) {
    if (control.stop_requested()) {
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
    control.bytes.copied(static_cast<std::uint64_t>(moved));
  }
  return KernelCopy::DONE;
#else
  (void)from;
  (void)to;
  (void)size;
  (void)control;
  return KernelCopy::UNSUPPORTED;
#endif
}

// At most limit bytes, or to the end.
Result copy_through_buffer(int from, int to, const WorkControl& control, std::size_t limit = SIZE_MAX) {
  std::array<char, COPY_BUFFER_SIZE> buffer;
  while (limit > 0) {
    if (control.stop_requested()) return Result(Fault::OTHER);
    const ssize_t got = read_some(from, buffer.data(), std::min(buffer.size(), limit));
    if (got == 0) return {};
    if (got < 0 || !write_all(to, buffer.data(), static_cast<std::size_t>(got))) return failed_with_errno();
    control.bytes.copied(static_cast<std::uint64_t>(got));
    limit -= static_cast<std::size_t>(got);
  }
  return {};
}

// The size bytes from start, where both offsets are.
Result copy_stretch(int from, int to, off_t start, std::size_t size, const WorkControl& control) {
  switch (copy_in_kernel(from, to, size, control)) {
    case KernelCopy::FAILED:
      return failed_with_errno();
    case KernelCopy::DONE:
      return {};
    case KernelCopy::UNSUPPORTED:
      break;
  }
  const off_t reached = ::lseek(from, 0, SEEK_CUR);
  if (reached < start) return failed_with_errno();
  return copy_through_buffer(from, to, control, size - static_cast<std::size_t>(reached - start));
}

Result copy_contents(int from, int to, std::size_t size, const WorkControl& control) {
  switch (copy_in_kernel(from, to, size, control)) {
    case KernelCopy::FAILED:
      return failed_with_errno();
    case KernelCopy::DONE:
      // The file may have grown since it was measured.
      [[fallthrough]];
    case KernelCopy::UNSUPPORTED:
      return copy_through_buffer(from, to, control);
  }
  return Result(Fault::OTHER);
}

// Only the data is copied and the holes are left as holes, as cp does: a
// file of a gigabyte of nothing stays nothing on the disk. The size is set
// at the end, for a hole there.
Result copy_sparse(int from, int to, std::size_t size, const WorkControl& control) {
  off_t data = 0;
  off_t hole = 0;
  // A hole passed over is as much of the source taken in as data copied.
  off_t taken_in = 0;
  bool copied_any = false;
  while (next_data(from, hole, data, hole)) {
    if (::lseek(from, data, SEEK_SET) < 0 || ::lseek(to, data, SEEK_SET) < 0) return failed_with_errno();
    control.bytes.source_bytes_taken_in(static_cast<std::uint64_t>(data - taken_in));
    const Result copied = copy_stretch(from, to, data, static_cast<std::size_t>(hole - data), control);
    if (!copied) return copied;
    taken_in = hole;
    copied_any = true;
  }
  if (errno != ENXIO) return copied_any ? failed_with_errno() : copy_contents(from, to, size, control);
  const off_t end = ::lseek(from, 0, SEEK_END);
  if (end < 0 || ::ftruncate(to, end) != 0) return failed_with_errno();
  if (end > taken_in) control.bytes.source_bytes_taken_in(static_cast<std::uint64_t>(end - taken_in));
  return {};
}

// Fewer blocks than the size needs: there may be holes.
bool may_have_holes(const struct stat& info) {
  constexpr off_t BLOCK_UNIT = 512;
  return info.st_blocks * BLOCK_UNIT < info.st_size;
}

}  // namespace

Result copy_file(const std::string& source, const std::string& destination, Durability durability,
                 const WorkControl& control) {
  const std::string target = native_path(destination);
  struct stat info {};
  const int from = open_regular_for_reading(native_path(source).c_str(), &info);
  if (from < 0) return failed_with_errno();
  std::string temporary;
  const int to = open_pending_file(target, permission_bits(info.st_mode), temporary);
  if (to < 0) {
    const Result opened = failed_with_errno();
    ::close(from);
    return opened;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  const Result copied =
      may_have_holes(info) ? copy_sparse(from, to, size, control) : copy_contents(from, to, size, control);
  ::close(from);
  if (!copied) {
    drop_pending_file(to, temporary);
    return copied;
  }
  return name_pending_file(to, temporary, target, durability);
}

}  // namespace pagemigrate::platform
