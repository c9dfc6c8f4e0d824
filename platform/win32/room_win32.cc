#include <windows.h>

#include <vector>

#include "platform/platform.h"
#include "platform/win32/paths_win32.h"

namespace pagemigrate::platform {
namespace {

// The cluster, which GetDiskFreeSpaceW tells only for the root of a volume.
std::uint64_t cluster_size(const std::wstring& folder) {
  std::vector<wchar_t> root(folder.size() + MAX_PATH + 1);
  if (!::GetVolumePathNameW(folder.c_str(), root.data(), static_cast<DWORD>(root.size()))) return 1;
  DWORD sectors_per_cluster = 0;
  DWORD bytes_per_sector = 0;
  DWORD free_clusters = 0;
  DWORD clusters = 0;
  if (!::GetDiskFreeSpaceW(root.data(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters)) {
    return 1;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector;
  return size != 0 ? size : 1;
}

}  // namespace

// Windows keeps no count of the files a volume may still hold.
std::optional<Room> room_in(const std::string& folder) {
  const WidePath wide(folder);
  if (!wide) return std::nullopt;
  // "C:" alone would be the drive's current folder. Only in UTF-16 is a
  // 0x5C at the end surely a separator: 表 ends in one.
  std::wstring path = wide.text();
  if (!path.ends_with(L'\\')) path += L'\\';
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  Room room;
  room.fragment_size = cluster_size(path);
  room.free_bytes = available.QuadPart;
  return room;
}

}  // namespace pagemigrate::platform
