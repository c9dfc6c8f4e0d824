#include <windows.h>

#include "platform/platform.h"
#include "platform/temporary_name.h"
#include "platform/win32/handle_win32.h"
#include "platform/win32/interrupt_win32.h"
#include "platform/win32/new_file_win32.h"
#include "platform/win32/paths_win32.h"

namespace pagemigrate::platform {
namespace {

struct CopyProgress {
  const WorkControl& control;
  std::uint64_t counted = 0;  // of this copy's bytes so far
};

// Called after each piece of a copy: work abandoned stops there, as an
// interruption stops it through the cancel flag.
DWORD CALLBACK on_copy_progress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                                HANDLE, HANDLE, LPVOID data) {
  auto* progress = static_cast<CopyProgress*>(data);
  const auto now = static_cast<std::uint64_t>(transferred.QuadPart);
  if (now > progress->counted) progress->control.bytes.copied(now - progress->counted);
  progress->counted = now;
  return progress->control.stop_requested() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

// Written through to the disk before the name is given, where it must
// survive a power loss: CopyFileExW has no such flag of its own.
Result flush_file(const std::string& path) {
  const WidePath wide(path);
  if (!wide) return failed_with_last_error();
  const ScopedHandle file(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid() || !::FlushFileBuffers(file.get())) return failed_with_last_error();
  return {};
}

// Under a temporary name drawn anew while the one drawn is taken.
Result copy_to_temporary(const std::string& source, const std::string& final_path, std::string& temporary,
                         const WorkControl& control) {
  const WidePath wide_source(source);
  if (!wide_source) return failed_with_last_error();
  for (int tries = 0; tries < TEMPORARY_NAME_TRIES; ++tries) {
    temporary = temporary_path_for(final_path);
    const WidePath wide_temporary(temporary);
    if (!wide_temporary) return failed_with_last_error();
    CopyProgress progress{control, 0};
    if (::CopyFileExW(wide_source.c_str(), wide_temporary.c_str(), on_copy_progress, &progress, copy_cancel_flag(),
                      COPY_FILE_FAIL_IF_EXISTS)) {
      return {};
    }
    const Result copied = failed_with_last_error();
    if (copied.fault() != Fault::NAME_TAKEN || temporary == final_path) return copied;
  }
  return Result(Fault::NAME_TAKEN);
}

}  // namespace

// The source is looked at first, since CopyFileExW would copy a device as
// readily as a file. A failed or cancelled copy may leave a partial file
// under its temporary name, which is removed.
Result copy_file(const std::string& source, const std::string& destination, Durability durability,
                 const WorkControl& control) {
  {
    const ScopedHandle from(open_regular_for_reading(source));
    if (!from.valid()) return failed_with_last_error();
  }
  std::string temporary;
  Result copied = copy_to_temporary(source, destination, temporary, control);
  if (copied && durability == Durability::SYNCED) copied = flush_file(temporary);
  if (!copied) {
    if (copied.fault() != Fault::NAME_TAKEN || temporary != destination) delete_file(temporary);
    return copied;
  }
  return move_into_place(temporary, destination, durability);
}

}  // namespace pagemigrate::platform
