/*
 * Collects a step's messages for later printing, or prints them directly when there is no report.
 */
#include "common/report.h"

#include "common/console.h"

namespace pagemigrate {

std::string format_line(const ReportLine& line) { return format_message(line.id, line.path); }

void Report::add(MessageId id, std::string_view path, platform::Fault why) {
  lines.push_back({id, std::string(path)});
  // A later message without a fault leaves the earlier one standing.
  if (why != platform::Fault::NONE) fault = why;
}

void report_message(Report* report, MessageId id, std::string_view path, platform::Fault why) {
  if (report == nullptr) {
    print_message(id, path);
  } else {
    report->add(id, path, why);
  }
}

bool print_report(Log& log, const Report& report) {
  bool printed = true;
  // The write stands before &&, so one failure does not skip later lines.
  for (const ReportLine& line : report.lines) printed = log.print_text(format_line(line)) && printed;
  return printed;
}

}  // namespace pagemigrate
