#pragma once

#include <cstdint>
#include <string>

#include "driver/steps/run_context.h"
#include "driver/steps/step_work.h"

namespace pagemigrate {

/// What the log of an update shows it did, for its closing line.
struct UpdateTally {
  std::uint64_t made = 0;       // entries that were missing
  std::uint64_t replaced = 0;   // entries of other content or kind, or bits
  std::uint64_t unchanged = 0;  // entries already as the migration makes them
  std::uint64_t removed = 0;    // entries removed, each folder and file
  std::uint64_t extras = 0;     // entries the migration does not make, left
  std::uint64_t bytes = 0;      // of the files written
};

/// Brings destination_dir, an existing folder, to what the migration of
/// source_dir makes, walking as the migration walks. An entry already as
/// the migration makes it is left untouched. A file that differs or is
/// missing is written under a temporary name, ahead of the log where jobs
/// allow, and takes its name in one rename once its line is printed; what
/// would destroy anything the destination held (that rename, a removal, a
/// change of kind) is done only in walk order, as its line is printed, so
/// a stop or a failure leaves each entry as it was or as the migration
/// makes it. Extras are reported and left, or removed with delete_extras;
/// leftovers of the tool's temporary names are removed. The first failure
/// ends the run, as in the migration; tally, where given, adds up what the
/// log shows.
int update_destination(const std::string& source_dir, const std::string& destination_dir, const StepSettings& settings,
                       bool delete_extras, unsigned jobs, const RunContext& run, UpdateTally* tally = nullptr);

}  // namespace pagemigrate
