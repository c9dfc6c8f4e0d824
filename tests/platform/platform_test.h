#pragma once

// Helpers for the tests of the platform layers, on paths as the tool
// composes them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace pagemigrate::platform {

struct Listed {
  std::string name;
  bool is_folder;
  bool is_link;
  bool operator==(const Listed&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Listed& l) {
  return out << l.name << (l.is_folder ? " folder" : " file") << (l.is_link ? " link" : "");
}

inline std::vector<Listed> list_all(const std::string& pattern) {
  FolderListing listing(pattern);
  EXPECT_TRUE(listing.started()) << pattern;
  std::vector<Listed> found;
  ListingEntry entry;
  while (listing.next(entry) == ListingStep::ENTRY) found.push_back({entry.name, entry.is_folder, entry.is_link});
  return found;
}

/// Counts the bytes a copy writes and, once stop_after of them have come,
/// asks it to stop, as a stop that comes part-way through; and the bytes of
/// the source it takes in.
class CountingSink final : public ByteSink {
 public:
  explicit CountingSink(std::uint64_t stop_after = UINT64_MAX) : stop_after_(stop_after) {}
  void source_bytes_taken_in(std::uint64_t bytes) override { taken_in += bytes; }
  void other_bytes_read(std::uint64_t bytes) override { other_read += bytes; }
  void bytes_written(std::uint64_t bytes) override {
    counted += bytes;
    if (counted >= stop_after_) stop.abandon_work(true);
  }
  WorkControl control() { return {stop, *this}; }

  StopToken stop;
  std::uint64_t counted = 0;
  std::uint64_t taken_in = 0;
  std::uint64_t other_read = 0;

 private:
  std::uint64_t stop_after_;
};

/// The root of the file system, or of the drive, that holds path.
inline std::string root_of(const std::string& path) { return std::filesystem::path(path).root_path().string(); }

/// The working folder moved to a folder while it lives.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace pagemigrate::platform
