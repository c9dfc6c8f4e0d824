#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "platform/platform.h"

namespace pagemigrate {

/// What one step has to say, kept until its turn in the log comes: its lines
/// in order (each ending in LF, as the texts do) and, when it failed, the
/// fault the system gave, so that whoever owns the log can tell a failure
/// that other work may have caused from one of the step's own.
struct Report {
  std::vector<std::string> lines;
  platform::Fault fault = platform::Fault::NONE;

  /// why: the fault behind a failure message, if the system gave one.
  void add(MessageId id, std::string_view path = {}, platform::Fault why = platform::Fault::NONE);
};

/// Reports a message into report, or, for a caller without one, prints it
/// at once.
void report_message(Report* report, MessageId id, std::string_view path, platform::Fault why = platform::Fault::NONE);

/// Prints every line of the report; false when one could not be written
/// whole.
bool print_report(const Report& report);

}  // namespace pagemigrate
