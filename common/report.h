#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "platform/platform.h"

namespace pagemigrate {

class Log;

/// One line of a report: a message and the path it names, formatted only
/// when it is printed, so that whoever keeps the report can tell what it
/// says without reading its text.
struct ReportLine {
  MessageId id = MessageId::OPTION_WRONG;
  std::string path;

  bool operator==(const ReportLine&) const = default;
};

/// The line as it is printed, ending in LF as the texts do.
std::string format_line(const ReportLine& line);

/// What one step has to say, kept until its turn in the log comes: its lines
/// in order and, when it failed, the fault the system gave, so that whoever
/// owns the log can tell a failure that other work may have caused from one
/// of the step's own.
struct Report {
  std::vector<ReportLine> lines;
  platform::Fault fault = platform::Fault::NONE;

  /// why: the fault behind a failure message, if the system gave one.
  void add(MessageId id, std::string_view path = {}, platform::Fault why = platform::Fault::NONE);
};

/// Reports a message into report, or, for a caller without one, prints it
/// at once.
void report_message(Report* report, MessageId id, std::string_view path, platform::Fault why = platform::Fault::NONE);

/// Prints every line of the report; false when one could not be written
/// whole.
bool print_report(Log& log, const Report& report);

}  // namespace pagemigrate
