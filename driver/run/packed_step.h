#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/steps/step.h"

namespace pagemigrate {

/// What a step holds, as the bound counts it: the step itself and its
/// paths and names.
inline std::size_t memory_of(const Step& step) {
  std::size_t bytes = sizeof(Step) + step.source_path.capacity() + step.destination_path.capacity() +
                      step.read_path.capacity() + step.names.capacity() * sizeof(std::string) +
                      (step.notes ? step.notes->memory() : 0);
  for (const std::string& name : step.names) bytes += name.capacity();
  return bytes;
}

/// A step as the parallel run keeps it while it waits to be done or
/// printed. The window may hold a whole tree of them, so a file step that
/// went well or is still to do keeps only its name, its folder's record
/// (which it shares with the folder's other steps), what it reported about
/// itself, at most one line on its own path, as that line's message, and
/// what its mode notes of it; any other step is kept whole.
class PackedStep {
 public:
  PackedStep() = default;
  /// last_folder: the folder record of the step packed before; the step
  /// counts its own folder's record when that is another, and leaves it
  /// there for the next.
  PackedStep(Step step, std::shared_ptr<const StepFolder>& last_folder);

  /// The step, to be done or printed; put it back once it is.
  Step take();
  void put(Step step);

  StepKind kind() const { return whole_ ? whole_->kind : kind_; }
  int status() const { return whole_ ? whole_->status : OK; }
  /// Only a step kept whole can have failed.
  const Step* whole() const { return whole_.get(); }
  /// What it holds, its folder's record counted once, by the step that
  /// brought it.
  std::size_t memory() const;

 private:
  // Of a step that went well or is still to do.
  void keep_outcome(Step& step);

  std::shared_ptr<const StepFolder> folder_;
  std::string name_;
  std::unique_ptr<Step> whole_;
  std::unique_ptr<StepNotes> notes_;
  std::uint64_t bytes_ = 0;
  StepKind kind_ = StepKind::WALK_FAILURE;
  bool made_ = false;
  bool folder_is_own_ = false;
  std::uint8_t reported_ = 0;  // the message of the one line reported, plus one; 0 for none
};

}  // namespace pagemigrate
