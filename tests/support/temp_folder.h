#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pagemigrate::testing {

/// A fresh folder under the system's temporary folder, removed with all it
/// holds when the test ends.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The folder joined with a relative name, as a native path string.
  std::string operator/(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

/// Writes bytes exactly, creating missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);

/// The whole file as bytes; fails the current test if it cannot be read.
std::string read_file(const std::filesystem::path& path);

/// Text with every LF preceded by CR, written here rather than taken from the
/// tool so that expected bytes do not share the tool's own code.
std::string with_crlf(std::string_view text);

/// Bytes shown with everything unprintable escaped, for failure messages.
std::string escaped(std::string_view bytes);

}  // namespace pagemigrate::testing
