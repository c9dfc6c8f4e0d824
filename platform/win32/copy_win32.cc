#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/handle_win32.h"

namespace pagemigrate::platform {

// The source is looked at first, since CopyFileA would copy a device as
// readily as a file. A failed copy may leave a partial target behind, which
// is removed unless the failure was that the target already existed.
Result copy_file(const std::string& source, const std::string& destination) {
  {
    const ScopedHandle from(open_regular_for_reading(source));
    if (!from.valid()) return failed_with_last_error();
  }
  if (::CopyFileA(source.c_str(), destination.c_str(), TRUE)) return {};
  const Result copied = failed_with_last_error();
  if (copied.fault() != Fault::NAME_TAKEN) ::DeleteFileA(destination.c_str());
  return copied;
}

}  // namespace pagemigrate::platform
