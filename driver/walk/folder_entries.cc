/*
 * Lists one folder's entries with the dot entries left out, looking one entry ahead so that a
 * caller can ask about an entry before taking it. start() has to succeed first: it checks the
 * listing and passes leading dot entries. After that next() hands out an entry and passes any dot
 * entries behind it. Failures in either go through fail().
 */
#include "driver/walk/folder_entries.h"

#include "common/path.h"
#include "common/status.h"

namespace pagemigrate {

FolderEntries::FolderEntries(std::string_view folder, Report* report)
    : pattern_(listing_pattern(folder)), listing_(pattern_), report_(report) {}

FolderEntries::FolderEntries(std::string_view folder, std::string_view read_at, Report* report)
    : pattern_(listing_pattern(folder)), listing_(listing_pattern(read_at)), report_(report) {}

int FolderEntries::fail() {
  // A listing that started but gave no first entry may carry no fault; OTHER keeps a reported
  // failure from saying NONE.
  const platform::Fault why = listing_.fault();
  report_message(report_, MessageId::FOLDER_ACCESS_FAILED, pattern_,
                 why == platform::Fault::NONE ? platform::Fault::OTHER : why);
  return FAILED;
}

int FolderEntries::start() {
  // No first entry at all is a failure, not an empty folder. A folder listing just "." and ".."
  // starts well, and next() then answers END.
  if (!listing_.started() || listing_.upcoming() == nullptr) return fail();
  pass_dot_entries();
  return OK;
}

// Passed as soon as they come up, so that what comes next is always a real
// entry, whose kind link_comes_next can tell.
void FolderEntries::pass_dot_entries() {
  // A throwaway, so that next() can call this after filling the caller's entry without overwriting
  // it.
  platform::ListingEntry dot;
  for (const platform::ListingEntry* upcoming = listing_.upcoming();
       upcoming != nullptr && is_dot_entry(upcoming->name); upcoming = listing_.upcoming()) {
    listing_.next(dot);
  }
}

bool FolderEntries::link_comes_next() const {
  const platform::ListingEntry* upcoming = listing_.upcoming();
  return upcoming != nullptr && upcoming->is_link;
}

NextEntry FolderEntries::next(platform::ListingEntry& entry) {
  for (;;) {
    switch (listing_.next(entry)) {
      case platform::ListingStep::END:
        return NextEntry::END;
      case platform::ListingStep::BROKEN:
        fail();
        return NextEntry::BROKEN;
      case platform::ListingStep::ENTRY:
        // Leaves the switch, not the loop: the next entry is read.
        if (is_dot_entry(entry.name)) break;
        pass_dot_entries();
        return NextEntry::ENTRY;
    }
  }
}

}  // namespace pagemigrate
