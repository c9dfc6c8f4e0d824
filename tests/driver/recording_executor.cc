/*
 * Turns the calls of a walk into lines of text and keeps them in the order they came. A step's
 * call is described first, with its folders replaced by marks, and then goes through note, which
 * stores the line before it compares the two cues with the new length. The length of the list is
 * thus the number of the call.
 */
#include "tests/driver/recording_executor.h"

#include "platform/platform.h"

namespace pagemigrate::testing {
namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text.append(text.empty() ? "" : ",").append(name);
  return text;
}

const char* kind_word(StepKind kind) {
  switch (kind) {
    case StepKind::MAKE_FOLDER:
      return "folder";
    case StepKind::FOLDER_DONE:
      return "end";
    case StepKind::COPY_FILE:
      return "copy";
    case StepKind::CONVERT_PAGE:
      return "page";
    case StepKind::WALK_FAILURE:
      return "failure";
  }
  return "?";
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // Goes on after the inserted text, so a replacement is not itself searched; from must not be
  // empty, since an empty string is found at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// The two calls are one line, and show when anything comes between them.
void RecordingExecutor::walk_uses_system(bool in_use) {
  if (in_use) {
    note("list");
  } else if (calls_.empty() || calls_.back() != "list") {
    // Stored directly, so it sets off no cue, yet it takes up a number in the count.
    calls_.push_back("system left, not after list");
  }
}

int RecordingExecutor::finish() {
  calls_.push_back("finish");
  return OK;
}

std::string RecordingExecutor::describe(const Step& step) const {
  std::string text = kind_word(step.kind);
  if (step.kind == StepKind::WALK_FAILURE) {
    for (const ReportLine& line : step.report.lines) text.append(" ").append(format_line(line));
    return shown(text);
  }
  text += " " + step.source_path + " > " + step.destination_path;
  if (step.kind == StepKind::FOLDER_DONE) text += " {" + joined(step.names) + "}";
  if (step.top_folder) text += " (top)";
  return shown(text);
}

// The destination first: in one test it lies inside the source.
std::string RecordingExecutor::shown(std::string text) const {
  replace_all(text, destination_, "{dst}");
  replace_all(text, source_, "{src}");
  return text;
}

Next RecordingExecutor::note(std::string call) {
  calls_.push_back(std::move(call));
  // A cue left at 0 matches no call, as the list holds at least one line here.
  if (calls_.size() == interrupt_at_) platform::set_interruption_requested(true);
  return calls_.size() == stop_at_ ? Next::STOP : Next::GO_ON;
}

}  // namespace pagemigrate::testing
