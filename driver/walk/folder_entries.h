#pragma once

#include <string>
#include <string_view>

#include "common/report.h"
#include "platform/platform.h"

namespace pagemigrate {

enum class NextEntry { ENTRY, END, BROKEN };

/// The entries of one folder, "." and ".." passed over. Every way the listing
/// can fail (it cannot start, it yields no first entry, it breaks off) is
/// reported here with the access message for its listing pattern, into
/// report.
class FolderEntries {
 public:
  FolderEntries(std::string_view folder, Report* report);
  /// The folder listed at read_at, and reported by its own name.
  FolderEntries(std::string_view folder, std::string_view read_at, Report* report);

  int start();
  /// Whether the entry next() hands out next is a link, whose target is
  /// looked at only then.
  bool link_comes_next() const;
  NextEntry next(platform::ListingEntry& entry);
  const std::string& pattern() const { return pattern_; }

 private:
  int fail();
  void pass_dot_entries();

  std::string pattern_;
  platform::FolderListing listing_;
  Report* report_;
};

}  // namespace pagemigrate
