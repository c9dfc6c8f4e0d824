#include <windows.h>

#include "platform/listing_state.h"
#include "platform/platform.h"
#include "platform/win32/folders_win32.h"
#include "platform/win32/handle_win32.h"
#include "platform/win32/paths_win32.h"
#include "platform/win32/shift_jis_win32.h"

namespace pagemigrate::platform {
namespace {

// Closes a listing on every way out of the constructor.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (valid()) ::FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool is_link(const WIN32_FIND_DATAW& found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// A name with no Shift_JIS form is listed as "<U+00E9>", which no call
// takes: the step that meets it fails with its own message.
ListingEntry describe_entry(const WIN32_FIND_DATAW& found) {
  return {shift_jis_from_wide(found.cFileName), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
          is_link(found)};
}

std::optional<BY_HANDLE_FILE_INFORMATION> information_of(HANDLE opened) {
  const ScopedHandle target(opened);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!target.valid() || !::GetFileInformationByHandle(target.get(), &info)) return std::nullopt;
  return info;
}

FolderId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::string folder_of_pattern(std::string_view pattern) {
  constexpr std::string_view WILDCARD = "\\*";
  if (pattern.ends_with(WILDCARD)) pattern.remove_suffix(WILDCARD.size());
  return std::string(pattern);
}

std::optional<FolderId> id_of_opened(HANDLE opened) {
  const auto info = information_of(opened);
  if (!info || (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::nullopt;
  return id_of(*info);
}

// "C:" alone is the drive's current folder to the system, but the tool lists
// "C:\*" and writes "C:\name": the folder it means is the one "C:\." names.
// A path behind "\\?\" is taken as it is written, with no "." to resolve,
// so it names its folder itself; "\\?\C:" is the drive's root.
std::string as_tool_folder(const std::string& path) {
  if (!path.starts_with("\\\\?\\")) return path + "\\.";
  return path.ends_with(':') ? path + "\\" : path;
}

}  // namespace

std::optional<std::wstring> final_path_of(HANDLE handle) {
  std::wstring resolved(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        ::GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
    if (size == 0) return std::nullopt;
    if (size < resolved.size()) {
      resolved.resize(size);
      return resolved;
    }
    resolved.resize(size + 1);
  }
}

namespace {

// Climbed in the system's own text and "\\?\" form, so that no folder above
// is out of reach for its name or its length.
std::vector<FolderId> ancestry_of_opened(HANDLE opened) {
  const ScopedHandle folder(opened);
  if (!folder.valid()) return {};
  std::vector<FolderId> chain;
  for (std::optional<std::wstring> at = final_path_of(folder.get()); at; at = parent_folder(*at)) {
    const auto id = id_of_opened(open_for_inspection(at->c_str()));
    if (!id) return {};
    chain.push_back(*id);
  }
  return chain;
}

}  // namespace

std::vector<FolderId> physical_ancestry(const wchar_t* system_path) {
  return ancestry_of_opened(open_for_inspection(system_path));
}

bool link_leads_to_folder(const std::string& folder, const std::string& name) {
  return folder_id(folder + "\\" + name).has_value();
}

namespace {

// A drive's root has no "." or "..": an empty one, a freshly formatted stick,
// lists nothing at all, which FindFirstFileW answers as no file found. It is
// listed as any empty folder is, so that it counts as one.
bool is_empty_folder(const std::string& folder, DWORD error) {
  if (error != ERROR_FILE_NOT_FOUND) return false;
  const WidePath wide(folder + "\\");
  if (!wide) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE find_first(const std::string& pattern, WIN32_FIND_DATAW& found) {
  const WidePath wide(pattern);
  return wide ? ::FindFirstFileW(wide.c_str(), &found) : INVALID_HANDLE_VALUE;
}

}  // namespace

FolderListing::FolderListing(std::string_view pattern) {
  WIN32_FIND_DATAW found{};
  const FindHandle listing(find_first(std::string(pattern), found));
  auto state = std::make_unique<State>();
  state->folder = folder_of_pattern(pattern);
  if (!listing.valid()) {
    const DWORD error = ::GetLastError();
    if (!is_empty_folder(state->folder, error)) {
      fault_ = fault_of(error);
      return;
    }
    state->entries = {{".", true, false}, {"..", true, false}};
    state_ = std::move(state);
    return;
  }
  for (;;) {
    state->entries.push_back(describe_entry(found));
    if (!::FindNextFileW(listing.get(), &found)) {
      // Anything but the normal end means entries went missing.
      const DWORD error = ::GetLastError();
      state->failed_part_way = error != ERROR_NO_MORE_FILES;
      if (state->failed_part_way) fault_ = fault_of(error);
      break;
    }
  }
  sort_by_name(state->entries);
  state_ = std::move(state);
}

std::optional<FolderId> folder_id(const std::string& path) {
  return id_of_opened(open_for_inspection(as_tool_folder(path)));
}

std::vector<FolderId> folder_ancestry(const std::string& path) {
  return ancestry_of_opened(open_for_inspection(as_tool_folder(path)));
}

// On Windows 0x5C can be the second byte of a character, and no name holds a
// separator of its own.
bool name_is_addressable(std::string_view) { return true; }

namespace {

// CreateDirectoryW keeps room for an 8.3 name below what it makes and
// refuses a path of more than MAX_PATH - 12 units; the unlimited form has no
// such rule, so a folder can be made up to the limit every other call has.
bool create_folder(const WidePath& wide) {
  constexpr std::size_t FOLDER_ROOM = MAX_PATH - 12;
  if (wide.text().size() < FOLDER_ROOM) return ::CreateDirectoryW(wide.c_str(), nullptr);
  const std::optional<std::wstring> unlimited = unlimited_form(wide.c_str());
  return unlimited && ::CreateDirectoryW(unlimited->c_str(), nullptr);
}

}  // namespace

// A folder takes its access from the folder it is made in, as it always has
// on Windows; the source's own access is not carried over.
Result create_private_folder(const std::string& path) {
  const WidePath wide(path);
  if (!wide || !create_folder(wide)) return failed_with_last_error();
  return {};
}

Result copy_permission_bits(const std::string&, const std::string&) { return {}; }

Result remove_folder(const std::string& path) {
  const WidePath wide(path);
  if (!wide || !::RemoveDirectoryW(wide.c_str())) return failed_with_last_error();
  return {};
}

}  // namespace pagemigrate::platform
