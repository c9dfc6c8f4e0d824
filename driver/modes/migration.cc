#include "driver/modes/migration.h"

#include "common/console.h"
#include "convert/convert_page.h"
#include "driver/modes/step_line.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

void fail(Step& step, MessageId id, const std::string& path, platform::Fault fault) {
  step.report.add(id, path, fault);
  step.status = FAILED;
}

void perform_folder(Step& step) {
  if (step.top_folder) return;
  const platform::Result created = platform::create_private_folder(step.destination_path);
  step.made = static_cast<bool>(created);
  if (!created) fail(step, MessageId::FOLDER_MAKING_FAILED, step.destination_path, created.fault());
}

// Under --sync a folder is flushed once its entries are in, so that after a
// power loss every name there holds its whole file.
void perform_folder_done(Step& step, platform::Durability durability) {
  platform::Result given;
  if (!step.top_folder) given = platform::copy_permission_bits(source_to_read(step), step.destination_path);
  if (given && durability == platform::Durability::SYNCED) given = platform::flush_folder(step.destination_path);
  if (!given) fail(step, MessageId::FOLDER_MAKING_FAILED, step.destination_path, given.fault());
}

// A failed copy leaves nothing behind; one cut short by a stop did not fail
// on the file.
void perform_copy(Step& step, platform::Durability durability, const platform::WorkControl& control) {
  const platform::Result copied = platform::copy_file(source_to_read(step), step.destination_path, durability, control);
  step.made = static_cast<bool>(copied);
  if (copied) return;
  if (control.stop_requested()) {
    step.status = INTERRUPTED;
    return;
  }
  fail(step, MessageId::FILE_COPY_FAILED, step.source_path, copied.fault());
}

void perform_page(Step& step, const StepSettings& settings, const platform::WorkControl& control) {
  const PageJob job{step.source_path,           step.destination_path, settings.insert_file,
                    settings.skip_record_count, source_to_read(step),  settings.durability};
  const PageOutcome outcome = convert_page(job, step.report, control);
  step.status = outcome.status;
  step.made = outcome.output_made;
}

}  // namespace

void Migration::perform(Step& step, const platform::WorkControl& control) {
  switch (step.kind) {
    case StepKind::MAKE_FOLDER:
      return perform_folder(step);
    case StepKind::FOLDER_DONE:
      return perform_folder_done(step, settings_.durability);
    case StepKind::COPY_FILE:
      perform_copy(step, settings_.durability, control);
      break;
    case StepKind::CONVERT_PAGE:
      perform_page(step, settings_, control);
      break;
    case StepKind::WALK_FAILURE:
      return;
  }
  // Measured where the work is done, not by the one thread that prints.
  if (tally_ != nullptr && step.made) step.bytes = platform::file_size(step.destination_path).value_or(0);
}

void Migration::undo(Step& step) {
  // A folder's end gives bits, which its folder's undo takes away with it;
  // only its outcome is forgotten, for a redo.
  if (step.kind == StepKind::FOLDER_DONE) return clear_outcome(step);
  if (step.made) {
    if (step.kind == StepKind::MAKE_FOLDER) {
      platform::remove_folder(step.destination_path);
    } else {
      platform::remove_file(step.destination_path);
    }
  }
  clear_outcome(step);
}

bool Migration::print_step_line(const Step& step) {
  const std::string line = step_line_of(step);
  return line.empty() || log_.print_text(line);
}

namespace {

// A page left in the destination was converted, as its line says, unless
// it had no block; one cut short by its content had one.
bool page_had_no_block(const Step& step) {
  return step.report.lines.size() == 1 &&
         step.report.lines.front() == ReportLine{MessageId::PAGE_NOT_CONVERTED, step.source_path};
}

void count_made(const Step& step, MadeTally& tally) {
  if (step.made && tally.counts.add(step, !page_had_no_block(step))) tally.bytes += step.bytes;
}

}  // namespace

bool Migration::finish_in_turn(Step& step) {
  if (tally_ != nullptr) count_made(step, *tally_);
  return print_report(log_, step.report);
}

}  // namespace pagemigrate
