// A file the run makes is written under a temporary name beside its own and
// moved into place once it is whole, so that a process killed at any moment
// leaves no half-written file under a name the migration gives.

#include "platform/win32/new_file_win32.h"

#include "platform/temporary_name.h"
#include "platform/win32/handle_win32.h"
#include "platform/win32/paths_win32.h"

namespace pagemigrate::platform {

std::string temporary_path_for(const std::string& final_path) {
  const std::size_t name_start = last_name_start(final_path);
  return temporary_path_beside(final_path, name_start, byte_limit_beside(final_path, name_start)).value_or(final_path);
}

Result move_into_place(const std::string& temporary, const std::string& final_path, Durability durability) {
  if (temporary == final_path) return {};
  const DWORD flags = durability == Durability::SYNCED ? MOVEFILE_WRITE_THROUGH : 0;
  const WidePath wide_temporary(temporary);
  const WidePath wide_final(final_path);
  if (wide_temporary && wide_final && ::MoveFileExW(wide_temporary.c_str(), wide_final.c_str(), flags)) return {};
  Result moved = failed_with_last_error();
  // A folder already there under the name (one that folds to it, made by
  // another step) is refused as access denied: the name is taken all the
  // same, and a redo alone must be given its chance.
  if (::GetLastError() == ERROR_ACCESS_DENIED && ::GetFileAttributesW(wide_final.c_str()) != INVALID_FILE_ATTRIBUTES) {
    moved = Result(Fault::NAME_TAKEN);
  }
  delete_file(temporary);
  return moved;
}

// Every file here is written under a temporary name: there are no unnamed ones.
void refuse_unnamed_files(bool) {}

// MOVEFILE_WRITE_THROUGH has put every name on the disk by the time it answers.
Result flush_folder(const std::string&) { return {}; }

}  // namespace pagemigrate::platform
