#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pagemigrate {

/// Where the walk goes, which the count beside a run follows too.
///
/// A link may lead anywhere, the destination included: walking into the
/// tree being written would never end, and a file read there may be one the
/// run is writing. A target that cannot be told is read, and fails, at once.
bool link_leads_into(const std::string& read_path, bool is_link, const std::optional<platform::FolderId>& destination);

enum class Entering {
  ENTERED,
  IS_THE_DESTINATION,
  ON_THE_WAY_DOWN,  // a cycle: one of the folders being walked
};

/// Whether a folder of this identity is entered below the folders being
/// walked, outermost first. One whose identity cannot be had is walked all
/// the same: no cycle through it can be told.
Entering entering(const std::optional<platform::FolderId>& id, const std::optional<platform::FolderId>& destination,
                  const std::vector<platform::FolderId>& being_walked);

}  // namespace pagemigrate
