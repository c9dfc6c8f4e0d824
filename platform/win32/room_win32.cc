#include <windows.h>

#include <vector>

#include "platform/platform.h"

namespace pagemigrate::platform {
namespace {

// The cluster, which GetDiskFreeSpaceA tells only for the root of a volume.
std::uint64_t cluster_size(const std::string& folder) {
  std::vector<char> root(folder.size() + MAX_PATH + 1);
  if (!::GetVolumePathNameA(folder.c_str(), root.data(), static_cast<DWORD>(root.size()))) return 1;
  DWORD sectors_per_cluster = 0;
  DWORD bytes_per_sector = 0;
  DWORD free_clusters = 0;
  DWORD clusters = 0;
  if (!::GetDiskFreeSpaceA(root.data(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters)) {
    return 1;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector;
  return size != 0 ? size : 1;
}

}  // namespace

// Windows keeps no count of the files a volume may still hold.
std::optional<Room> room_in(const std::string& folder) {
  // "C:" alone would be the drive's current folder.
  const std::string path = folder.ends_with('\\') ? folder : folder + '\\';
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExA(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  Room room;
  room.fragment_size = cluster_size(path);
  room.free_bytes = available.QuadPart;
  return room;
}

}  // namespace pagemigrate::platform
