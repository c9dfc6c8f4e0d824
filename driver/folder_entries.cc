/*
 * Lists a folder's entries without the dot entries. Starting reads one entry ahead to prove that
 * the folder can be listed, and the first call for an entry gets that one before the listing is
 * read on.
 */
#include "driver/folder_entries.h"

#include "common/console.h"
#include "common/path.h"
#include "common/status.h"

namespace pagemigrate {

FolderEntries::FolderEntries(std::string_view folder)
    : pattern_(listing_pattern(folder)), listing_(pattern_) {}

int FolderEntries::start() {
  // A listing that ends before its first entry fails here too, rather than counting as an empty
  // folder.
  if (listing_.started() && listing_.next(first_) == platform::ListingStep::ENTRY) {
    first_pending_ = true;
    return OK;
  }
  print_message(MessageId::FOLDER_ACCESS_FAILED, pattern_);
  return FAILED;
}

platform::ListingStep FolderEntries::next_listed(platform::ListingEntry& entry) {
  if (!first_pending_) return listing_.next(entry);
  first_pending_ = false;
  entry = std::move(first_);
  return platform::ListingStep::ENTRY;
}

NextEntry FolderEntries::next(platform::ListingEntry& entry) {
  for (;;) {
    switch (next_listed(entry)) {
      case platform::ListingStep::END:
        return NextEntry::END;
      case platform::ListingStep::BROKEN:
        print_message(MessageId::FOLDER_ACCESS_FAILED, pattern_);
        return NextEntry::BROKEN;
      case platform::ListingStep::ENTRY:
        if (!is_dot_entry(entry.name)) return NextEntry::ENTRY;
        // Leaves only the switch, so the loop reads on past a dot entry.
        break;
    }
  }
}

}  // namespace pagemigrate
