#include <sys/statvfs.h>

#include <limits>

#include "platform/platform.h"
#include "platform/posix/native_path_posix.h"

namespace pagemigrate::platform {
namespace {

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

}  // namespace

std::optional<Room> room_in(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(native_path(folder).c_str(), &info) != 0) return std::nullopt;
  Room room;
  // Some systems leave the fragment size 0 and mean the block size.
  const std::uint64_t fragment = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  room.fragment_size = fragment != 0 ? fragment : 1;
  room.free_bytes = saturating_product(info.f_bavail, room.fragment_size);
  // A file system that keeps no inode count says it has none at all.
  if (info.f_files != 0) room.free_entries = info.f_favail;
  return room;
}

}  // namespace pagemigrate::platform
