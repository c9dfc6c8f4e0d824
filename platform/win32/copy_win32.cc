#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/handle_win32.h"
#include "platform/win32/interrupt_win32.h"

namespace pagemigrate::platform {
namespace {

// Called after each piece of a copy: work abandoned stops there, as an
// interruption stops it through the cancel flag.
// data: the bytes of this copy counted so far.
DWORD CALLBACK on_copy_progress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                                HANDLE, HANDLE, LPVOID data) {
  auto* counted = static_cast<std::uint64_t*>(data);
  const auto now = static_cast<std::uint64_t>(transferred.QuadPart);
  if (now > *counted) count_bytes_written(now - *counted);
  *counted = now;
  return work_stop_requested() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

}  // namespace

// The source is looked at first, since CopyFileExA would copy a device as
// readily as a file. A failed or cancelled copy may leave a partial target
// behind, which is removed unless the failure was that the target already
// existed.
Result copy_file(const std::string& source, const std::string& destination) {
  {
    const ScopedHandle from(open_regular_for_reading(source));
    if (!from.valid()) return failed_with_last_error();
  }
  std::uint64_t counted = 0;
  if (::CopyFileExA(source.c_str(), destination.c_str(), on_copy_progress, &counted, copy_cancel_flag(),
                    COPY_FILE_FAIL_IF_EXISTS)) {
    return {};
  }
  Result copied = failed_with_last_error();
  // A folder already there under the name (one that folds to it, made by
  // another step) is refused as access denied: the name is taken all the
  // same, and a redo alone must be given its chance.
  if (::GetLastError() == ERROR_ACCESS_DENIED && ::GetFileAttributesA(destination.c_str()) != INVALID_FILE_ATTRIBUTES) {
    copied = Result(Fault::NAME_TAKEN);
  }
  if (copied.fault() != Fault::NAME_TAKEN) ::DeleteFileA(destination.c_str());
  return copied;
}

}  // namespace pagemigrate::platform
