#include "convert/convert_page.h"

#include "common/status.h"
#include "convert/page_format.h"
#include "convert/text_reader.h"
#include "convert/text_writer.h"
#include "platform/platform.h"

namespace pagemigrate {
namespace {

// What a read that brought neither text nor the end means: FAILED is
// reported already, a requested stop is passed up as INTERRUPTED.
int stop_status(ChunkRead read) { return read == ChunkRead::STOP_REQUESTED ? INTERRUPTED : FAILED; }

// Takes the line that read_text_until_line found.
int read_found_line(TextReader& text, Chunk& chunk) {
  const ChunkRead read = read_chunk(text, chunk);
  return read == ChunkRead::CHUNK ? OK : stop_status(read);
}

// Leaves the start marker line read, so that reading the page has gone as
// far as that line before the insert file is opened. has_block tells
// whether the page had one.
int copy_lines_before_block(TextReader& page, TextWriter& output, Chunk& chunk, bool& has_block) {
  for (;;) {
    const ChunkRead read = read_text_until_line(page, BLOCK_START_MARKER, chunk);
    switch (read) {
      case ChunkRead::READ_FAILED:
      case ChunkRead::STOP_REQUESTED:
        return stop_status(read);
      case ChunkRead::END:
        has_block = false;
        return OK;
      case ChunkRead::LINE_FOUND:
        has_block = true;
        return read_found_line(page, chunk);
      case ChunkRead::CHUNK:
        break;
    }
    if (const int status = write_text(output, chunk.text()); status != OK) return status;
  }
}

int skip_block(TextReader& page, const std::string& input_page, Chunk& chunk, Report* report) {
  for (;;) {
    const ChunkRead read = read_text_until_line(page, BLOCK_END_MARKER, chunk);
    switch (read) {
      case ChunkRead::READ_FAILED:
      case ChunkRead::STOP_REQUESTED:
        return stop_status(read);
      case ChunkRead::END:
        report_message(report, MessageId::INPUT_PAGE_CONTENT_WRONG, input_page, platform::Fault::OTHER);
        return FAILED;
      case ChunkRead::LINE_FOUND:
        return read_found_line(page, chunk);
      case ChunkRead::CHUNK:
        break;
    }
  }
}

// An open that a stop's signal broke off (on a network or user-space file
// system) is no fault of the page.
int open_failed(const platform::StopToken& stop, Report* report, MessageId id, const std::string& path,
                platform::Fault fault) {
  if (stop.stop_requested()) return INTERRUPTED;
  report_message(report, id, path, fault);
  return FAILED;
}

int write_line_breaks(TextWriter& output, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (const int status = write_text(output, LINE_BREAK_TAG); status != OK) return status;
  }
  return OK;
}

// With no line-break tags to add, nothing looks at line starts, so the text
// goes through in whole blocks.
int copy_remaining_text(TextReader& text, TextWriter& output, Chunk& chunk) {
  for (;;) {
    const ChunkRead read = read_text_block(text, chunk);
    switch (read) {
      case ChunkRead::READ_FAILED:
      case ChunkRead::STOP_REQUESTED:
        return stop_status(read);
      case ChunkRead::END:
      case ChunkRead::LINE_FOUND:
        return OK;
      case ChunkRead::CHUNK:
        break;
    }
    if (const int status = write_text(output, chunk.text()); status != OK) return status;
  }
}

int write_line(TextWriter& output, std::string_view line, std::int32_t line_breaks) {
  if (const int status = write_text(output, line); status != OK) return status;
  return write_line_breaks(output, line_breaks);
}

int copy_body_line(TextReader& text, TextWriter& output, Chunk& chunk, std::int32_t skip_record_count) {
  if (const int status = read_found_line(text, chunk); status != OK) return status;
  return write_line(output, chunk.text(), skip_record_count);
}

// Copies every chunk left in the file; body lines get their line-break tags.
int copy_remaining_lines(TextReader& text, TextWriter& output, Chunk& chunk, std::int32_t skip_record_count) {
  if (skip_record_count <= 0) return copy_remaining_text(text, output, chunk);
  for (;;) {
    const ChunkRead read = read_text_until_line(text, BODY_TAG_PREFIX, chunk);
    switch (read) {
      case ChunkRead::READ_FAILED:
      case ChunkRead::STOP_REQUESTED:
        return stop_status(read);
      case ChunkRead::END:
        return OK;
      case ChunkRead::LINE_FOUND:
        if (const int status = copy_body_line(text, output, chunk, skip_record_count); status != OK) return status;
        continue;
      case ChunkRead::CHUNK:
        break;
    }
    if (const int status = write_text(output, chunk.text()); status != OK) return status;
  }
}

// Where a page's conversion goes: written to its output page, or, in a
// check, counted and looked over. Chosen once, in convert(); nothing else
// here tells the two apart.
class PageDestination {
 public:
  virtual ~PageDestination() = default;
  virtual void watch(TextReader&) {}
  virtual platform::Result create(TextWriter& output, const TextReader& page) = 0;
  virtual void block_found(bool) {}
  /// The page's status once the insert file could not be opened.
  virtual int insert_file_unopened(const platform::StopToken& stop, const std::string& insert_file,
                                   platform::Fault fault, Report* report) = 0;
  virtual int copy_after_block(TextReader& page, TextWriter& output, Chunk& chunk, std::int32_t skip_record_count) {
    return copy_remaining_lines(page, output, chunk, skip_record_count);
  }
  virtual void page_done(Report* report, MessageId done, const std::string& input_page) {
    report_message(report, done, input_page);
  }
  /// Once the page is through with status, short of a stop: whether an
  /// output page is there.
  virtual bool output_made(TextWriter& output, int status) = 0;
};

enum class ExistingOutput { REFUSED, EMPTIED };

class WrittenPage final : public PageDestination {
 public:
  WrittenPage(ExistingOutput existing, platform::Durability durability)
      : existing_(existing), durability_(durability) {}
  platform::Result create(TextWriter& output, const TextReader& page) override {
    if (existing_ == ExistingOutput::EMPTIED) return output.create(page.file());
    return output.create_new(page.file(), durability_);
  }
  int insert_file_unopened(const platform::StopToken& stop, const std::string& insert_file, platform::Fault fault,
                           Report* report) override {
    return open_failed(stop, report, MessageId::INSERT_FILE_OPEN_FAILED, insert_file, fault);
  }
  // One that failed on its content or a write stays as far as it was
  // written, which shows where: it gets its name when the failure is met.
  bool output_made(TextWriter& output, int status) override { return status == OK || keep_text(output); }

 private:
  ExistingOutput existing_;
  platform::Durability durability_;
};

// The insert file unopened is noted, not reported: a run reports it once,
// for the first page that needs it; the page is read on past it, so that a
// block that never ends shows too. The rest is taken a line at a time, so
// that a second block shows; the lines come out as copy_remaining_lines
// writes them.
class CheckedPage final : public PageDestination {
 public:
  explicit CheckedPage(PageCheck& check) : check_(check) {}
  void watch(TextReader& page) override { page.notice_lone_carriage_returns(&check_.lone_carriage_return); }
  platform::Result create(TextWriter& output, const TextReader&) override {
    output.count_only();
    return {};
  }
  void block_found(bool has_block) override { check_.has_block = has_block; }
  int insert_file_unopened(const platform::StopToken&, const std::string&, platform::Fault fault, Report*) override {
    check_.insert_file_unopened = true;
    check_.insert_file_fault = fault;
    return OK;
  }
  int copy_after_block(TextReader& page, TextWriter& output, Chunk& chunk, std::int32_t skip_record_count) override;
  void page_done(Report*, MessageId, const std::string&) override {}
  bool output_made(TextWriter& output, int) override {
    check_.bytes = output.bytes_counted();
    return false;
  }

 private:
  PageCheck& check_;
};

int CheckedPage::copy_after_block(TextReader& page, TextWriter& output, Chunk& chunk, std::int32_t skip_record_count) {
  for (;;) {
    const ChunkRead read = read_chunk(page, chunk);
    if (read == ChunkRead::END) return OK;
    if (read != ChunkRead::CHUNK) return stop_status(read);
    const std::string_view line = chunk.text();
    if (line.starts_with(BLOCK_START_MARKER)) check_.second_block = true;
    const bool body = skip_record_count > 0 && line.starts_with(BODY_TAG_PREFIX);
    if (const int status = write_line(output, line, body ? skip_record_count : 0); status != OK) return status;
  }
}

// Converted as a migration would, and compared with a page already made.
class ComparedPage final : public PageDestination {
 public:
  ComparedPage(PageComparison& comparison, platform::InputFile& made) : comparison_(comparison), made_(made) {}
  platform::Result create(TextWriter& output, const TextReader& page) override {
    output.compare_with(made_, &comparison_.differs);
    comparison_.source_bits = page.file().mode_bits();
    return {};
  }
  void block_found(bool has_block) override { comparison_.has_block = has_block; }
  int insert_file_unopened(const platform::StopToken& stop, const std::string& insert_file, platform::Fault fault,
                           Report* report) override {
    return open_failed(stop, report, MessageId::INSERT_FILE_OPEN_FAILED, insert_file, fault);
  }
  void page_done(Report*, MessageId, const std::string&) override {}
  bool output_made(TextWriter&, int) override { return false; }

 private:
  PageComparison& comparison_;
  platform::InputFile& made_;
};

// The insert file is read anew for every page, so no page's size or count
// makes it stay in memory. Its lines get no line-break tags.
int write_insert_file(const std::string& insert_file, TextWriter& output, Chunk& chunk, Report* report,
                      PageDestination& destination, const platform::StopToken& stop) {
  TextReader insert(insert_file, MessageId::INSERT_FILE_READ_FAILED, stop, report);
  if (const platform::Result opened = insert.open(); !opened) {
    return destination.insert_file_unopened(stop, insert_file, opened.fault(), report);
  }
  return copy_remaining_text(insert, output, chunk);
}

// The page's message comes only after the output is safely closed, so a page
// that could not be written is never also announced as done.
int finish_page(TextWriter& output, MessageId done, const std::string& input_page, Report* report,
                PageDestination& destination) {
  if (const int status = close_text(output); status != OK) return status;
  destination.page_done(report, done, input_page);
  return OK;
}

int write_page(TextReader& page, TextWriter& output, const PageJob& job, Report* report, PageDestination& destination,
               const platform::StopToken& stop) {
  Chunk chunk;
  bool has_block = false;
  if (const int status = copy_lines_before_block(page, output, chunk, has_block); status != OK) return status;
  destination.block_found(has_block);
  if (!has_block) return finish_page(output, MessageId::PAGE_NOT_CONVERTED, job.input_page, report, destination);
  if (const int status = write_insert_file(job.insert_file, output, chunk, report, destination, stop); status != OK) {
    return status;
  }
  if (const int status = skip_block(page, job.input_page, chunk, report); status != OK) return status;
  if (const int status = destination.copy_after_block(page, output, chunk, job.skip_record_count); status != OK) {
    return status;
  }
  return finish_page(output, MessageId::PAGE_CONVERTED, job.input_page, report, destination);
}

PageOutcome convert(const PageJob& job, Report* report, PageDestination& destination,
                    const platform::WorkControl& control) {
  TextReader page(job.input_page, MessageId::INPUT_PAGE_READ_FAILED, control.stop, report);
  page.count_bytes_taken_in(control.bytes);
  destination.watch(page);
  if (const platform::Result opened = page.open(job.input_read); !opened) {
    return {open_failed(control.stop, report, MessageId::INPUT_PAGE_OPEN_FAILED, job.input_page, opened.fault()),
            false};
  }
  TextWriter output(job.output_page, control, report);
  if (&job.output_made_at != &job.output_page) output.make_at(job.output_made_at);
  if (const platform::Result created = destination.create(output, page); !created) {
    return {open_failed(control.stop, report, MessageId::OUTPUT_PAGE_OPEN_FAILED, job.output_page, created.fault()),
            false};
  }
  const int status = write_page(page, output, job, report, destination, control.stop);
  // A page cut short by a stop would pass for a whole one.
  if (status != INTERRUPTED) return {status, destination.output_made(output, status)};
  discard_text(output);
  return {status, false};
}

}  // namespace

PageOutcome convert_page(const PageJob& job, Report& report, const platform::WorkControl& control) {
  WrittenPage written(ExistingOutput::REFUSED, job.durability);
  return convert(job, &report, written, control);
}

PageCheck check_page(const PageJob& job, Report& report, const platform::WorkControl& control) {
  PageCheck check;
  CheckedPage checked(check);
  check.status = convert(job, &report, checked, control).status;
  return check;
}

PageComparison compare_page(const PageJob& job, Report& report, platform::InputFile& made,
                            const platform::WorkControl& control) {
  PageComparison comparison;
  ComparedPage compared(comparison, made);
  comparison.status = convert(job, &report, compared, control).status;
  return comparison;
}

int convert_page(const std::string& input_page, const std::string& output_page, const std::string& insert_file,
                 std::int32_t skip_record_count) {
  WrittenPage written(ExistingOutput::EMPTIED, platform::Durability::ORDINARY);
  return convert({input_page, output_page, insert_file, skip_record_count}, nullptr, written,
                 platform::standalone_work())
      .status;
}

}  // namespace pagemigrate
