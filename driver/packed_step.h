#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/step.h"

namespace pagemigrate {

/// What the file steps of one folder have in common: their paths up to the
/// name, and the folder their copy line names.
struct StepFolder {
  std::string source;
  std::string destination;
  std::string destination_dir;
};

/// A step as the parallel run keeps it while it waits to be done or
/// printed. The window may hold a whole tree of them, so a file step that
/// went well or is still to do keeps only its name and shares its folder's
/// paths with the folder's other steps; any other step is kept whole.
class PackedStep {
 public:
  PackedStep() = default;
  /// folder: the folder of the step packed before, taken again when it is
  /// this step's too, else replaced by this step's.
  PackedStep(Step step, std::shared_ptr<const StepFolder>& folder);

  /// The step, to be done or printed; put it back once it is.
  Step take();
  void put(Step step);

  StepKind kind() const { return whole_ ? whole_->kind : kind_; }
  int status() const { return whole_ ? whole_->status : OK; }
  /// Only a step kept whole can have failed.
  const Step* whole() const { return whole_.get(); }
  /// What it holds, its folder's paths counted once, by the step that made
  /// them.
  std::size_t memory() const;

 private:
  std::shared_ptr<const StepFolder> folder_;
  std::string name_;
  std::unique_ptr<Step> whole_;
  std::uint64_t bytes_ = 0;
  StepKind kind_ = StepKind::WALK_FAILURE;
  bool made_ = false;
  bool folder_is_own_ = false;
  std::uint8_t page_line_ = 0;  // the line a page that went well printed, if any
};

}  // namespace pagemigrate
