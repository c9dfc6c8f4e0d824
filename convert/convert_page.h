#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/report.h"
#include "common/status.h"
#include "platform/platform.h"

namespace pagemigrate {

struct PageJob {
  const std::string& input_page;
  const std::string& output_page;
  const std::string& insert_file;
  std::int32_t skip_record_count;
  // Where input_page is read, which its messages name all the same.
  const std::string& input_read = input_page;
  platform::Durability durability = platform::Durability::ORDINARY;
  // Where the output page is made, which its messages name output_page all
  // the same: a page written to take another's place.
  const std::string& output_made_at = output_page;
};

struct PageOutcome {
  int status;
  bool output_made;  // the output page is there, whole or, after a failure, in part
};

/// Writes the migrated copy of one page: its first marked block replaced by
/// the insert file's lines, skip_record_count line-break tags after each body
/// line below the block, every line ending CR LF. Reports one message for
/// the page into report and answers OK or FAILED; or INTERRUPTED, reporting
/// nothing, when control asked it to stop before the page was whole, which
/// removes it. The output page is written where no name shows it and gets
/// its name once whole, or when a failure is met, as far as it was written.
/// A name already taken then is refused with the output-open message, as a
/// copy onto it is. The bytes written are counted into control's sink.
PageOutcome convert_page(const PageJob& job, Report& report,
                         const platform::WorkControl& control = platform::standalone_work());

/// What reading a page as convert_page does, writing nothing, found beyond
/// the problems it reports.
struct PageCheck {
  int status = OK;
  bool has_block = false;
  // Not reported: a run reports it once, for the first page that needs it.
  bool insert_file_unopened = false;
  platform::Fault insert_file_fault = platform::Fault::NONE;  // why it could not be opened
  bool second_block = false;
  bool lone_carriage_return = false;
  std::uint64_t bytes = 0;  // the converted page's size
};

/// Reads the page and the insert file as convert_page does and converts into
/// a count of bytes: a problem gets convert_page's message in report, and
/// the page is read on past an insert file that cannot be opened, so that a
/// block that never ends shows too. The done message is not reported.
/// INTERRUPTED, reporting nothing, once control asks for it; the bytes read
/// are counted into it.
PageCheck check_page(const PageJob& job, Report& report, const platform::WorkControl& control);

struct PageComparison {
  int status = OK;
  bool has_block = false;
  bool differs = false;
  std::optional<std::uint32_t> source_bits;  // the page's, as it was opened
};

/// Converts the page as convert_page does, writing nothing, and compares
/// the bytes with made, the output page opened for reading: differs once
/// one is not the same, or made ends before or after them. A problem of the
/// page or the insert file gets convert_page's message in report; the done
/// message is not reported. INTERRUPTED, reporting nothing, once control
/// asks for it; the bytes read of both are counted into it.
PageComparison compare_page(const PageJob& job, Report& report, platform::InputFile& made,
                            const platform::WorkControl& control);

/// The same, with its message printed at once and an existing output page
/// emptied first: for a caller that owns the console and the output, outside
/// any run (platform::standalone_work).
int convert_page(const std::string& input_page, const std::string& output_page, const std::string& insert_file,
                 std::int32_t skip_record_count);

}  // namespace pagemigrate
