/*
 * Stateless tests by folder identity, shared by the walk and the count, made before a folder is
 * entered.
 */
#include "driver/walk/entering.h"

#include <algorithm>

namespace pagemigrate {

bool link_leads_into(const std::string& read_path, bool is_link, const std::optional<platform::FolderId>& destination) {
  // Placement is asked only for links, and only when the destination has an identity.
  return is_link && destination && platform::placement(read_path, *destination) == platform::Placement::INSIDE;
}

Entering entering(const std::optional<platform::FolderId>& id, const std::optional<platform::FolderId>& destination,
                  const std::vector<platform::FolderId>& being_walked) {
  if (!id) return Entering::ENTERED;
  // Comes before the cycle test, so a destination also being walked answers IS_THE_DESTINATION.
  if (destination && *id == *destination) return Entering::IS_THE_DESTINATION;
  if (std::find(being_walked.begin(), being_walked.end(), *id) != being_walked.end()) return Entering::ON_THE_WAY_DOWN;
  return Entering::ENTERED;
}

}  // namespace pagemigrate
