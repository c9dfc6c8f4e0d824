#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace pagemigrate::platform {

// ERROR_DISK_QUOTA_EXCEEDED, which not every SDK's headers name.
inline constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;

// The fault GetLastError names; read at once, before a clean-up call
// changes it.
inline Fault fault_of(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case DISK_QUOTA_EXCEEDED:
      return Fault::NO_ROOM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return Fault::NO_HANDLES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Fault::NAME_TAKEN;
    default:
      return Fault::OTHER;
  }
}

inline Result failed_with_last_error() { return Result(fault_of(::GetLastError())); }

// Closes the handle on every way out of the function that opened it.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~ScopedHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

// Opens whatever path leads to, links followed, without reading or writing
// it: enough to learn what it is. Folders open too.
HANDLE open_for_inspection(const std::string& path);

// The same for a path the system gave, "\\?\" and all, which has no limit.
HANDLE open_for_inspection(const wchar_t* system_path);

// A regular file on a disk, opened for reading. A folder, a device (NUL, CON,
// COM1) or a pipe is refused, so a read can never block or run forever.
HANDLE open_regular_for_reading(const std::string& path);

// Removes the file at a path of the tool's; false with the last error set.
bool delete_file(const std::string& path);

// Writes all of bytes; WriteFile takes at most a DWORD's worth at a time.
bool write_all(HANDLE handle, const char* bytes, std::size_t size);

}  // namespace pagemigrate::platform
