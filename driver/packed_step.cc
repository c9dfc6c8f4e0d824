/*
 * Shrinks a file step to its name, a few small values and a pointer to shared folder paths, and
 * builds it again from them on request. Packing is decided by comparison: the paths, the progress
 * line and the report line must equal what take() would make, and a step that differs is kept
 * whole. The caller's folder pointer passes from one constructor call to the next, so steps packed
 * in a row share one folder until it changes. take() and put() go in pairs, since a whole step is
 * moved out and leaves nothing behind to take again.
 */
#include "driver/packed_step.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "common/console.h"
#include "driver/executor.h"
#include "driver/progress_line.h"

namespace pagemigrate {
namespace {

std::string_view name_in(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// A page that went well says so in a line of its own.
constexpr MessageId PAGE_LINES[] = {MessageId::PAGE_CONVERTED, MessageId::PAGE_NOT_CONVERTED};

// Nothing but its kind, its paths, its copy line and how it went is there
// to keep.
bool plain_file_step(const Step& step) {
  // take() leaves what is not stored at its default, so a step with anything in these fields would
  // lose it if packed.
  return (step.kind == StepKind::COPY_FILE || step.kind == StepKind::CONVERT_PAGE) && step.status == OK &&
         !step.top_folder && step.read_path.empty() && step.names.empty() && step.report.lines.size() <= 1 &&
         step.report.fault == platform::Fault::NONE && !step.notes;
}

// Which of PAGE_LINES the step's report is, 0 for none, or -1 for another.
int page_line_of(const Step& step) {
  if (step.report.lines.empty()) return 0;
  if (step.kind != StepKind::CONVERT_PAGE) return -1;
  for (std::size_t i = 0; i < std::size(PAGE_LINES); ++i) {
    // The number is one more than the index, which keeps 0 free for a step with no line yet: the
    // second message gives 2.
    if (step.report.lines.front() == format_message(PAGE_LINES[i], step.source_path)) return static_cast<int>(i) + 1;
  }
  return -1;
}

std::string line_of(const Step& step, const StepFolder& folder) {
  return step.kind == StepKind::COPY_FILE ? copy_progress_line(step.source_path, folder.destination_dir)
                                          : std::string();
}

// The step is the folder's paths and the name, and its line is the one
// they make.
bool is_in(const Step& step, const StepFolder& folder, std::string_view name) {
  const std::string_view source = step.source_path;
  const std::string_view destination = step.destination_path;
  // The sizes must add up, or a folder "a\" and a name "x" would also match "a\b\x", which take()
  // would rebuild as "a\x".
  return source.size() == folder.source.size() + name.size() && source.starts_with(folder.source) &&
         source.ends_with(name) && destination.size() == folder.destination.size() + name.size() &&
         destination.starts_with(folder.destination) && destination.ends_with(name) &&
         step.progress_line == line_of(step, folder);
}

std::shared_ptr<const StepFolder> folder_of_step(const Step& step, std::string_view name) {
  auto folder = std::make_shared<StepFolder>();
  folder->source = step.source_path.substr(0, step.source_path.size() - name.size());
  // A destination shorter than the name makes the count wrap round, and substr then takes it all;
  // is_in() later rejects the sizes.
  folder->destination = step.destination_path.substr(0, step.destination_path.size() - name.size());
  // The copy line names the folder without the separator before the name.
  folder->destination_dir =
      folder->destination.substr(0, folder->destination.empty() ? 0 : folder->destination.size() - 1);
  return folder;
}

std::size_t memory_of_text(const std::string& text) {
  // A short text lives inside the string itself.
  return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

}  // namespace

PackedStep::PackedStep(Step step, std::shared_ptr<const StepFolder>& folder) {
  if (plain_file_step(step)) {
    const std::string_view name = name_in(step.source_path);
    if (!folder || !is_in(step, *folder, name)) {
      folder = folder_of_step(step, name);
      folder_is_own_ = true;
    }
    const int page_line = page_line_of(step);
    // A folder just made from this step can still fail here: "a\x" going to "b\y" has two names,
    // and only one can be stored.
    if (page_line >= 0 && is_in(step, *folder, name)) {
      folder_ = folder;
      name_ = name;
      bytes_ = step.bytes;
      kind_ = step.kind;
      made_ = step.made;
      page_line_ = static_cast<std::uint8_t>(page_line);
      return;
    }
  }
  whole_ = std::make_unique<Step>(std::move(step));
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
  step.progress_line = line_of(step, *folder_);
  step.bytes = bytes_;
  step.made = made_;
  if (page_line_ > 0) step.report.add(PAGE_LINES[page_line_ - 1], step.source_path);
  return step;
}

void PackedStep::put(Step step) {
  // A packed step that failed is held whole, but folder_ and name_ stay, so it can be packed again
  // once it goes well. One whole from the start has no folder_ and stays whole.
  if (folder_ && plain_file_step(step) && is_in(step, *folder_, name_)) {
    if (const int page_line = page_line_of(step); page_line >= 0) {
      bytes_ = step.bytes;
      made_ = step.made;
      page_line_ = static_cast<std::uint8_t>(page_line);
      return;
    }
  }
  whole_ = std::make_unique<Step>(std::move(step));
}

std::size_t PackedStep::memory() const {
  std::size_t bytes = sizeof(PackedStep) + memory_of_text(name_);
  if (whole_) bytes += memory_of(*whole_);
  // The constructor may make a folder and still keep the step whole, which leaves folder_ null.
  if (folder_is_own_ && folder_) {
    bytes += sizeof(StepFolder) + memory_of_text(folder_->source) + memory_of_text(folder_->destination) +
             memory_of_text(folder_->destination_dir);
  }
  return bytes;
}

}  // namespace pagemigrate
