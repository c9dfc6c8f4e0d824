// Bringing an existing destination up to date. A reparse point (a link or a
// junction) found at an entry is moved or removed as itself: the calls here
// act on the entry a path names, never on where it leads.

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/temporary_name.h"
#include "platform/win32/handle_win32.h"
#include "platform/win32/paths_win32.h"

namespace pagemigrate::platform {
namespace {

constexpr DWORD SETTABLE = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NORMAL |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_READONLY |
                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;

bool has(DWORD attributes, DWORD attribute) { return (attributes & attribute) != 0; }

bool is_plain_folder(DWORD attributes) {
  return has(attributes, FILE_ATTRIBUTE_DIRECTORY) && !has(attributes, FILE_ATTRIBUTE_REPARSE_POINT);
}

bool set_attributes(const WidePath& wide, DWORD attributes) {
  const DWORD settable = attributes & SETTABLE;
  return ::SetFileAttributesW(wide.c_str(), settable == 0 ? FILE_ATTRIBUTE_NORMAL : settable);
}

bool move_entry(const WidePath& from, const WidePath& to, DWORD flags) {
  return from && to && ::MoveFileExW(from.c_str(), to.c_str(), flags);
}

// A folder already there is refused as access denied: taken all the same.
Result move_failure(const WidePath& to) {
  const DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED && to && ::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return Result(Fault::NAME_TAKEN);
  }
  return Result(fault_of(error));
}

// The system refuses to remove a read-only entry: the attribute goes first,
// and comes back where the removal fails all the same.
bool remove_as_itself(const WidePath& wide, DWORD attributes) {
  const bool read_only = has(attributes, FILE_ATTRIBUTE_READONLY);
  if (read_only && !set_attributes(wide, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return false;
  const bool removed =
      has(attributes, FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(wide.c_str()) : ::DeleteFileW(wide.c_str());
  if (removed || !read_only) return removed;
  const DWORD error = ::GetLastError();
  set_attributes(wide, attributes);
  ::SetLastError(error);
  return false;
}

// A folder being emptied: its names read whole, in byte order, so that no
// listing stays open while the folders below it are emptied.
struct FolderBeingEmptied {
  std::string path;
  std::vector<std::string> names;
  std::size_t next = 0;
};

Result read_names(const std::string& folder, std::vector<std::string>& names) {
  FolderListing listing(folder + "\\*");
  if (!listing.started()) return Result(listing.fault());
  ListingEntry entry;
  ListingStep step;
  while ((step = listing.next(entry)) == ListingStep::ENTRY) {
    if (entry.name != "." && entry.name != "..") names.push_back(std::move(entry.name));
  }
  if (step == ListingStep::BROKEN) return Result(listing.fault() == Fault::NONE ? Fault::OTHER : listing.fault());
  return {};
}

// A file or a reparse point goes at once; a folder is pushed, to be emptied
// before it goes itself.
Result remove_or_enter(const std::string& path, const RemovalNotice& removing,
                       std::vector<FolderBeingEmptied>& emptying) {
  const WidePath wide(path);
  if (!wide) return failed_with_last_error();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failed_with_last_error();
  if (!is_plain_folder(attributes)) {
    if (!removing(path, false)) return Result(Fault::OTHER);
    if (!remove_as_itself(wide, attributes)) return failed_with_last_error();
    return {};
  }
  FolderBeingEmptied entered{path, {}, 0};
  if (const Result listed = read_names(path, entered.names); !listed) return listed;
  emptying.push_back(std::move(entered));
  return {};
}

}  // namespace

std::optional<std::string> temporary_path_beside(const std::string& path) {
  const std::size_t name_start = last_name_start(path);
  return temporary_path_beside(path, name_start, byte_limit_beside(path, name_start));
}

Result replace_entry(const std::string& temporary, const std::string& destination, Durability durability) {
  const WidePath from(temporary);
  const WidePath to(destination);
  if (!from || !to) return failed_with_last_error();
  const DWORD there = ::GetFileAttributesW(to.c_str());
  const bool found = there != INVALID_FILE_ATTRIBUTES;
  if (found && is_plain_folder(there)) return Result(Fault::OTHER);
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durability == Durability::SYNCED ? MOVEFILE_WRITE_THROUGH : 0);
  if (move_entry(from, to, flags)) return {};
  if (::GetLastError() != ERROR_ACCESS_DENIED || !found || !has(there, FILE_ATTRIBUTE_READONLY)) {
    return failed_with_last_error();
  }
  if (!set_attributes(to, there & ~DWORD{FILE_ATTRIBUTE_READONLY})) return failed_with_last_error();
  if (move_entry(from, to, flags)) return {};
  const Result failed = failed_with_last_error();
  set_attributes(to, there);
  return failed;
}

Result set_aside(const std::string& path, std::string& aside) {
  const WidePath wide(path);
  if (!wide) return failed_with_last_error();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failed_with_last_error();
  if (is_plain_folder(attributes)) return Result(Fault::OTHER);
  for (int tries = 0; tries < TEMPORARY_NAME_TRIES; ++tries) {
    const std::optional<std::string> drawn = temporary_path_beside(path);
    if (!drawn) return Result(Fault::OTHER);
    const WidePath wide_drawn(*drawn);
    if (move_entry(wide, wide_drawn, 0)) {
      aside = *drawn;
      return {};
    }
    const Result failed = failed_with_last_error();
    if (failed.fault() != Fault::NAME_TAKEN) return failed;
  }
  return Result(Fault::NAME_TAKEN);
}

// Without MOVEFILE_REPLACE_EXISTING a move never takes a name already there.
Result restore_entry(const std::string& aside, const std::string& path) {
  const WidePath from(aside);
  const WidePath to(path);
  if (move_entry(from, to, 0)) return {};
  return move_failure(to);
}

// Depth first on a stack of its own, so that a deep tree needs no C++ stack.
Result remove_entry(const std::string& path, const RemovalNotice& removing) {
  std::vector<FolderBeingEmptied> emptying;
  if (const Result first = remove_or_enter(path, removing, emptying); !first) return first;
  while (!emptying.empty()) {
    FolderBeingEmptied& at = emptying.back();
    if (at.next < at.names.size()) {
      const std::string entry_path = at.path + "\\" + at.names[at.next++];
      if (const Result done = remove_or_enter(entry_path, removing, emptying); !done) return done;
      continue;
    }
    const std::string emptied = std::move(at.path);
    emptying.pop_back();
    const WidePath wide(emptied);
    if (!wide) return failed_with_last_error();
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed_with_last_error();
    if (!removing(emptied, true)) return Result(Fault::OTHER);
    if (!remove_as_itself(wide, attributes)) return failed_with_last_error();
  }
  return {};
}

// Files here carry no permission bits.
Result copy_permission_bits_to_entry(const std::string&, const std::string&) { return {}; }

}  // namespace pagemigrate::platform
