#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace pagemigrate {

enum class NextEntry { ENTRY, END, BROKEN };

/// The entries of one folder, "." and ".." passed over. Every way the listing
/// can fail (it cannot start, it yields no first entry, it breaks off) is
/// reported here with the access message for its listing pattern.
class FolderEntries {
 public:
  explicit FolderEntries(std::string_view folder);

  int start();
  NextEntry next(platform::ListingEntry& entry);
  const std::string& pattern() const { return pattern_; }

 private:
  platform::ListingStep next_listed(platform::ListingEntry& entry);

  std::string pattern_;
  platform::FolderListing listing_;
  platform::ListingEntry first_;
  bool first_pending_ = false;
};

}  // namespace pagemigrate
