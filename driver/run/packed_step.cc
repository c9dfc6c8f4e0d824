#include "driver/run/packed_step.h"

#include <climits>
#include <optional>
#include <string_view>
#include <utility>

#include "driver/run/executors.h"

namespace pagemigrate {
namespace {

static_assert(MESSAGE_COUNT < UCHAR_MAX, "a packed step keeps its line's message in a byte");

// Nothing but its kind, its paths, how it went and at most one line on its
// own path is there to keep.
bool plain_file_step(const Step& step) {
  // The one line can shrink to its message only because its path equals the source path, which
  // take can rebuild.
  const std::vector<ReportLine>& lines = step.report.lines;
  return (step.kind == StepKind::COPY_FILE || step.kind == StepKind::CONVERT_PAGE) && step.status == OK &&
         !step.top_folder && step.read_path.empty() && step.names.empty() &&
         step.report.fault == platform::Fault::NONE &&
         (lines.empty() || (lines.size() == 1 && lines.front().path == step.source_path));
}

// The step's paths are the folder's with the name.
bool is_in(const Step& step, const StepFolder& folder, std::string_view name) {
  // With the lengths adding up, prefix and suffix leave no gap: folder a/ and name b match a/b but
  // not a/xb.
  const std::string_view source = step.source_path;
  const std::string_view destination = step.destination_path;
  return source.size() == folder.source.size() + name.size() && source.starts_with(folder.source) &&
         source.ends_with(name) && destination.size() == folder.destination.size() + name.size() &&
         destination.starts_with(folder.destination) && destination.ends_with(name);
}

// The name that makes the step's paths of its folder's, if one does.
std::optional<std::string_view> name_in_folder(const Step& step) {
  if (!step.folder || !step.source_path.starts_with(step.folder->source)) return std::nullopt;
  const std::string_view name = std::string_view(step.source_path).substr(step.folder->source.size());
  // A copy whose destination ends in another name gives no name here and is kept whole.
  if (!is_in(step, *step.folder, name)) return std::nullopt;
  return name;
}

std::size_t memory_of_text(const std::string& text) {
  // A short text lives inside the string itself.
  return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

}  // namespace

PackedStep::PackedStep(Step step, std::shared_ptr<const StepFolder>& last_folder) {
  // Steps of one folder packed in a row share its record, and the first of them counts its memory;
  // coming back to that folder after another counts it again.
  if (step.folder && step.folder != last_folder) {
    last_folder = step.folder;
    folder_is_own_ = true;
  }
  if (plain_file_step(step)) {
    if (const std::optional<std::string_view> name = name_in_folder(step)) {
      folder_ = step.folder;
      name_ = *name;
      kind_ = step.kind;
      keep_outcome(step);
      return;
    }
  }
  whole_ = std::make_unique<Step>(std::move(step));
}

void PackedStep::keep_outcome(Step& step) {
  notes_ = std::move(step.notes);
  bytes_ = step.bytes;
  made_ = step.made;
  const std::vector<ReportLine>& lines = step.report.lines;
  // Zero has to mean no line, so message 0 is stored as 1 and take subtracts the one again.
  reported_ = lines.empty() ? 0 : static_cast<std::uint8_t>(static_cast<int>(lines.front().id) + 1);
}

Step PackedStep::take() {
  if (whole_) {
    Step step = std::move(*whole_);
    whole_.reset();
    return step;
  }
  Step step;
  step.kind = kind_;
  step.source_path = folder_->source + name_;
  step.destination_path = folder_->destination + name_;
  step.folder = folder_;
  step.bytes = bytes_;
  step.made = made_;
  step.notes = std::move(notes_);
  if (reported_ > 0) step.report.add(static_cast<MessageId>(reported_ - 1), step.source_path);
  return step;
}

void PackedStep::put(Step step) {
  // A step that failed no longer fits the short form and goes to whole_. folder_ and name_ stay
  // behind, so if it is later done again and goes well it packs short once more.
  if (folder_ && plain_file_step(step) && step.kind == kind_ && step.folder == folder_ &&
      is_in(step, *folder_, name_)) {
    return keep_outcome(step);
  }
  whole_ = std::make_unique<Step>(std::move(step));
}

std::size_t PackedStep::memory() const {
  std::size_t bytes = sizeof(PackedStep) + memory_of_text(name_);
  if (whole_) bytes += memory_of(*whole_);
  if (notes_) bytes += notes_->memory();
  const StepFolder* folder = whole_ ? whole_->folder.get() : folder_.get();
  if (folder_is_own_ && folder != nullptr) {
    bytes += sizeof(StepFolder) + memory_of_text(folder->source) + memory_of_text(folder->destination);
  }
  return bytes;
}

}  // namespace pagemigrate
