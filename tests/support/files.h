#pragma once

// Files and temporary folders for every suite, the fuzz target and the Win32
// tests among them, so nothing here needs GoogleTest: a failure throws, which
// GoogleTest reports as the test's failure and a fuzzer as a crash. Paths are
// byte strings handed to the system's narrow calls, so Shift_JIS names work
// under Windows as they do on POSIX.

#include <string>
#include <string_view>

namespace pagemigrate::testing {

/// A fresh folder of the owner's own under the system's temporary folder,
/// removed with all it holds when it goes, read-only folders in it included.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "pagemigrate-test-");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  /// The folder joined with a relative name by the system's separator.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

/// Writes bytes exactly, making missing parent folders.
void write_file(const std::string& path, std::string_view bytes);

/// The whole file as bytes.
std::string read_file(const std::string& path);

/// Text with every LF preceded by CR, written here rather than taken from the
/// tool so that expected bytes do not share the tool's own code.
std::string with_crlf(std::string_view text);

/// Bytes shown with everything unprintable escaped, for failure messages.
std::string escaped(std::string_view bytes);

}  // namespace pagemigrate::testing
