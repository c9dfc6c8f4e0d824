/*
 * Opens, reads, writes, inspects and deletes files through Win32 handles. An OutputFile works in
 * one of two ways: create writes straight under the final name, while create_new writes under a
 * temporary one, which close moves into place and discard, also run by the destructor, deletes.
 * pending_ marks a temporary file still owed one or the other, and goes with an open handle. The
 * opening and writing helpers leave their reason in the thread's last error, so it is read before
 * another system call can replace it.
 */
#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/platform.h"
#include "platform/temporary_name.h"
#include "platform/win32/handle_win32.h"
#include "platform/win32/new_file_win32.h"
#include "platform/win32/paths_win32.h"

namespace pagemigrate::platform {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile count in a DWORD. Half its range, 2147483647 bytes, also fits the signed
// count InputFile::read returns, even where that is 32 bits wide.
constexpr std::size_t LARGEST_TRANSFER = std::numeric_limits<DWORD>::max() / 2;

HANDLE handle_of(NativeHandle native) { return reinterpret_cast<HANDLE>(native); }

bool is_regular_disk_file(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// Access 0 asks for none of the contents, and the backup flag is what lets CreateFileW open a
// folder.
HANDLE open_for_inspection(const wchar_t* system_path) {
  return ::CreateFileW(system_path, 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

HANDLE open_for_inspection(const std::string& path) {
  const WidePath wide(path);
  return wide ? open_for_inspection(wide.c_str()) : INVALID_HANDLE_VALUE;
}

HANDLE open_regular_for_reading(const std::string& path) {
  const WidePath wide(path);
  if (!wide) return INVALID_HANDLE_VALUE;
  // Others may go on reading and writing the file, but cannot delete or rename it while this
  // handle is open.
  ScopedHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return INVALID_HANDLE_VALUE;
  // Closed by hand before the error is set, so that closing cannot overwrite the code the caller
  // reads.
  if (!is_regular_disk_file(file.get())) {
    ::CloseHandle(file.release());
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return INVALID_HANDLE_VALUE;
  }
  return file.release();
}

// Goes on from wherever a short write ended: 5000000000 bytes take at least three calls, the last
// for 705032706. A write of nothing counts as failure, or the loop might never end.
bool write_all(HANDLE handle, const char* bytes, std::size_t size) {
  while (size > 0) {
    const auto asked = static_cast<DWORD>(std::min(size, LARGEST_TRANSFER));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, asked, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

InputFile::~InputFile() { close(); }

// A reparse point at path is the link itself, whatever it leads to.
Result InputFile::open_file(const std::string& path, bool follow_link) {
  close();
  if (!follow_link) {
    const WidePath wide(path);
    if (!wide) return Result(Fault::OTHER);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return Result(Fault::OTHER);
    }
  }
  const HANDLE file = open_regular_for_reading(path);
  if (file == INVALID_HANDLE_VALUE) return failed_with_last_error();
  handle_ = reinterpret_cast<NativeHandle>(file);
  LARGE_INTEGER size{};
  size_ = ::GetFileSizeEx(file, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
  return {};
}

std::optional<std::uint32_t> InputFile::mode_bits() const { return std::nullopt; }

std::ptrdiff_t InputFile::read(char* buffer, std::size_t capacity) {
  DWORD got = 0;
  const auto asked = static_cast<DWORD>(std::min(capacity, LARGEST_TRANSFER));
  if (!::ReadFile(handle_of(handle_), buffer, asked, &got, nullptr)) return -1;
  return static_cast<std::ptrdiff_t>(got);
}

// What CopyFileExW allocates for a sparse file is its own affair.
std::uint64_t InputFile::data_bytes(std::uint64_t size) const { return size; }

void InputFile::close() {
  if (handle_ == NO_HANDLE) return;
  ::CloseHandle(handle_of(handle_));
  // Forgotten once closed: the system may give the same value to another file, which a second
  // close would then shut.
  handle_ = NO_HANDLE;
}

OutputFile::~OutputFile() { discard(); }

namespace {

// A page is written only to a file on a disk: a destination name such as
// "CON.html" would otherwise send it to a device. Its access comes from the
// folder it is made in, not from the file it is made from.
Result open_output(const std::string& path, DWORD disposition, NativeHandle& handle) {
  const WidePath wide(path);
  if (!wide) return failed_with_last_error();
  ScopedHandle file(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return failed_with_last_error();
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Result(Fault::OTHER);
  handle = reinterpret_cast<NativeHandle>(file.release());
  return {};
}

}  // namespace

// An existing file is emptied at once, and pending_ stays false, so discard closes the file but
// leaves it there.
Result OutputFile::create(const std::string& path, const InputFile&) {
  discard();
  return open_output(path, CREATE_ALWAYS, handle_);
}

Result OutputFile::create_new(const std::string& path, const InputFile&, Durability durability) {
  discard();
  name_refused_ = false;
  for (int tries = 0; tries < TEMPORARY_NAME_TRIES; ++tries) {
    temporary_path_ = temporary_path_for(path);
    const Result opened = open_output(temporary_path_, CREATE_NEW, handle_);
    if (opened) break;
    // Only a taken name is worth another draw, and not when the temporary path is the final path
    // itself.
    if (opened.fault() != Fault::NAME_TAKEN || temporary_path_ == path) return opened;
  }
  if (handle_ == NO_HANDLE) return Result(Fault::NAME_TAKEN);
  final_path_ = path;
  pending_ = true;
  durability_ = durability;
  return {};
}

Result OutputFile::write(const char* bytes, std::size_t size) {
  if (!write_all(handle_of(handle_), bytes, size)) return failed_with_last_error();
  return {};
}

Result OutputFile::close() {
  if (handle_ == NO_HANDLE) return {};
  const HANDLE file = handle_of(handle_);
  handle_ = NO_HANDLE;
  const bool pending = pending_;
  pending_ = false;
  // Flushing needs the handle, so it comes before the close. durability_ may be left from an
  // earlier create_new and counts only for a pending file.
  const bool flushed = durability_ != Durability::SYNCED || !pending || ::FlushFileBuffers(file);
  Result closed = flushed ? Result() : failed_with_last_error();
  // The handle is closed even after a failed flush, whose error is the one kept.
  if (!::CloseHandle(file) && closed) closed = failed_with_last_error();
  if (!pending) return closed;
  if (!closed) {
    delete_file(temporary_path_);
    return closed;
  }
  closed = move_into_place(temporary_path_, final_path_, durability_);
  name_refused_ = !closed;
  return closed;
}

void OutputFile::discard() {
  if (handle_ == NO_HANDLE) return;
  ::CloseHandle(handle_of(handle_));
  handle_ = NO_HANDLE;
  // Deleted only after the close: the handle was opened without FILE_SHARE_DELETE, so DeleteFileW
  // would fail while it is open.
  if (pending_) delete_file(temporary_path_);
  pending_ = false;
}

EntryKind entry_kind(const std::string& path) {
  const WidePath wide(path);
  if (!wide) return EntryKind::OTHER;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    // Any other error, such as denied access, is not taken to mean that the name is free.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::MISSING : EntryKind::OTHER;
  }
  // Asked before the folder bit, since a link to a folder carries both.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::OTHER;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::FOLDER;
  const ScopedHandle file(open_for_inspection(path));
  return file.valid() && ::GetFileType(file.get()) == FILE_TYPE_DISK ? EntryKind::FILE : EntryKind::OTHER;
}

// Files here carry no permission bits.
std::optional<std::uint32_t> mode_bits(const std::string&) { return std::nullopt; }

std::optional<std::uint64_t> file_size(const std::string& path) {
  const WidePath wide(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!wide || !::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // Widened before the shift, which 32 bits could not hold: high 1 and low 5 give 4294967301.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool delete_file(const std::string& path) {
  const WidePath wide(path);
  return wide && ::DeleteFileW(wide.c_str());
}

Result remove_file(const std::string& path) {
  if (!delete_file(path)) return failed_with_last_error();
  return {};
}

}  // namespace pagemigrate::platform
