/*
 * Hands out a folder's entries, already read into State, through one cursor that next() advances
 * and upcoming() only looks at.
 */
#include "platform/listing_state.h"

#include <algorithm>

namespace pagemigrate::platform {

void sort_by_name(std::vector<ListingEntry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const ListingEntry& a, const ListingEntry& b) { return a.name < b.name; });
}

// Defined here, where State is complete, as unique_ptr needs to delete it.
FolderListing::~FolderListing() = default;

bool FolderListing::started() const { return state_ != nullptr; }

const ListingEntry* FolderListing::upcoming() const {
  if (!state_ || state_->next == state_->entries.size()) return nullptr;
  return &state_->entries[state_->next];
}

ListingStep FolderListing::next(ListingEntry& entry) {
  if (!state_) return ListingStep::BROKEN;
  if (state_->next == state_->entries.size()) {
    // A part-way failure shows only after the entries that were read are handed out.
    return state_->failed_part_way ? ListingStep::BROKEN : ListingStep::END;
  }
  // The moved-from slot is behind the cursor at once, so upcoming() never shows it.
  entry = std::move(state_->entries[state_->next++]);
  if (entry.is_link) entry.is_folder = link_leads_to_folder(state_->folder, entry.name);
  return ListingStep::ENTRY;
}

}  // namespace pagemigrate::platform
