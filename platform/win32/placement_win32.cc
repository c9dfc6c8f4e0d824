#include <windows.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/folders_win32.h"
#include "platform/win32/handle_win32.h"
#include "platform/win32/paths_win32.h"

namespace pagemigrate::platform {
namespace {

// The folders that hold what a path names, innermost first; nothing when
// that cannot be told.
using Holders = std::optional<std::vector<FolderId>>;

// A device lies in no folder.
Holders holders_of_existing(HANDLE target) {
  if (::GetFileType(target) != FILE_TYPE_DISK) return std::vector<FolderId>{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(target, &info)) return std::nullopt;
  std::optional<std::wstring> folder = final_path_of(target);
  if (folder && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) folder = parent_folder(*folder);
  if (!folder) return std::nullopt;
  std::vector<FolderId> chain = physical_ancestry(folder->c_str());
  if (chain.empty()) return std::nullopt;
  return chain;
}

bool means_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE;
}

// What is not there yet would be made in the nearest folder above it that
// exists. A link there that cannot be followed is dangling or goes round,
// and its target cannot be told.
Holders holders_of_missing(const std::string& path) {
  std::optional<std::wstring> at = full_path(WidePath(path).c_str());
  if (!at) return std::nullopt;
  for (; at; at = parent_folder(*at)) {
    const DWORD attributes = ::GetFileAttributesW(at->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (means_missing(::GetLastError())) continue;
      return std::nullopt;
    }
    std::vector<FolderId> chain = physical_ancestry(at->c_str());
    if (!chain.empty()) return chain;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return std::nullopt;
  }
  // Not even its drive is there.
  return std::vector<FolderId>{};
}

}  // namespace

Placement placement(const std::string& path, const FolderId& folder) {
  // What no call takes (a name shown as "<U+00E9>", a path past the limit)
  // is nothing the run can read or write.
  if (!WidePath(path)) return Placement::OUTSIDE;
  Holders holders;
  {
    const ScopedHandle target(open_for_inspection(path));
    holders = target.valid() ? holders_of_existing(target.get()) : holders_of_missing(path);
  }
  if (!holders) return Placement::UNKNOWN;
  return std::find(holders->begin(), holders->end(), folder) != holders->end() ? Placement::INSIDE : Placement::OUTSIDE;
}

// CreateFileW takes ".." by its letters before the disk is looked at, so a
// path through a folder not made yet already leads where it will.
std::optional<LinkTarget> target_once_made(const std::string&, const PlannedFolder&) { return std::nullopt; }

}  // namespace pagemigrate::platform
