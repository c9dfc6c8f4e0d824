#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace pagemigrate::platform {

// A folder read whole, then handed out in byte order of the names: a run's
// log is the same on every file system, and a deep walk holds no open
// listing per level. Each platform fills it; the hand-out is shared.
struct FolderListing::State {
  std::string folder;  // as the platform spells it, for a link's target
  std::vector<ListingEntry> entries;
  std::size_t next = 0;
  bool failed_part_way = false;
};

void sort_by_name(std::vector<ListingEntry>& entries);

// Whether a listed link leads to a folder; each platform answers for its own.
// Asked when the link is handed out, since the walk may have made its target
// in the meantime; a dangling link is then a file that cannot be read.
bool link_leads_to_folder(const std::string& folder, const std::string& name);

}  // namespace pagemigrate::platform
