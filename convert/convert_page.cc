#include "convert/convert_page.h"

#include "common/status.h"
#include "convert/page_format.h"
#include "convert/text_reader.h"
#include "convert/text_writer.h"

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

// A check takes the rest a line at a time, so that a second block shows; the
// lines come out as copy_remaining_lines writes them.
int check_remaining_lines(TextReader& text, TextWriter& output, Chunk& chunk, std::int32_t skip_record_count,
                          PageCheck& check) {
  for (;;) {
    const ChunkRead read = read_chunk(text, chunk);
    if (read == ChunkRead::END) return OK;
    if (read != ChunkRead::CHUNK) return stop_status(read);
    const std::string_view line = chunk.text();
    if (line.starts_with(BLOCK_START_MARKER)) check.second_block = true;
    const bool body = skip_record_count > 0 && line.starts_with(BODY_TAG_PREFIX);
    if (const int status = write_line(output, line, body ? skip_record_count : 0); status != OK) return status;
  }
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

// The insert file is read anew for every page, so no page's size or count
// makes it stay in memory. Its lines get no line-break tags.
int write_insert_file(const std::string& insert_file, TextWriter& output, Chunk& chunk, Report* report,
                      PageCheck* check) {
  TextReader insert(insert_file, MessageId::INSERT_FILE_READ_FAILED, report);
  if (const platform::Result opened = insert.open(); !opened) {
    if (check != nullptr) {
      check->insert_file_unopened = true;
      return OK;
    }
    report_message(report, MessageId::INSERT_FILE_OPEN_FAILED, insert_file, opened.fault());
    return FAILED;
  }
  return copy_remaining_text(insert, output, chunk);
}

// The page's message comes only after the output is safely closed, so a page
// that could not be written is never also announced as done.
int finish_page(TextWriter& output, MessageId done, const std::string& input_page, Report* report, PageCheck* check) {
  if (const int status = close_text(output); status != OK) return status;
  if (check == nullptr) report_message(report, done, input_page);
  return OK;
}

int write_page(TextReader& page, TextWriter& output, const PageJob& job, Report* report, PageCheck* check) {
  Chunk chunk;
  bool has_block = false;
  if (const int status = copy_lines_before_block(page, output, chunk, has_block); status != OK) return status;
  if (check != nullptr) check->has_block = has_block;
  if (!has_block) return finish_page(output, MessageId::PAGE_NOT_CONVERTED, job.input_page, report, check);
  if (const int status = write_insert_file(job.insert_file, output, chunk, report, check); status != OK) {
    return status;
  }
  if (const int status = skip_block(page, job.input_page, chunk, report); status != OK) return status;
  const int status = check != nullptr ? check_remaining_lines(page, output, chunk, job.skip_record_count, *check)
                                      : copy_remaining_lines(page, output, chunk, job.skip_record_count);
  if (status != OK) return status;
  return finish_page(output, MessageId::PAGE_CONVERTED, job.input_page, report, check);
}

enum class ExistingOutput { REFUSED, EMPTIED };

platform::Result create_output(TextWriter& output, const TextReader& page, ExistingOutput existing,
                               const PageCheck* check) {
  if (check != nullptr) {
    output.count_only();
    return {};
  }
  return existing == ExistingOutput::REFUSED ? output.create_new(page.file()) : output.create(page.file());
}

// A check counts the page's bytes in place of writing them.
PageOutcome convert(const PageJob& job, Report* report, ExistingOutput existing, PageCheck* check = nullptr) {
  TextReader page(job.input_page, MessageId::INPUT_PAGE_READ_FAILED, report);
  if (check != nullptr) page.notice_lone_carriage_returns(&check->lone_carriage_return);
  if (const platform::Result opened = page.open(); !opened) {
    report_message(report, MessageId::INPUT_PAGE_OPEN_FAILED, job.input_page, opened.fault());
    return {FAILED, false};
  }
  TextWriter output(job.output_page, report);
  if (const platform::Result created = create_output(output, page, existing, check); !created) {
    report_message(report, MessageId::OUTPUT_PAGE_OPEN_FAILED, job.output_page, created.fault());
    return {FAILED, false};
  }
  const int status = write_page(page, output, job, report, check);
  if (check != nullptr) check->bytes = output.bytes_counted();
  // A page cut short by a stop would pass for a whole one. One that failed
  // on its content stays as far as it was written, which shows where.
  if (status != INTERRUPTED) return {status, check == nullptr};
  discard_text(output);
  return {status, false};
}

}  // namespace

PageOutcome convert_page(const PageJob& job, Report& report) { return convert(job, &report, ExistingOutput::REFUSED); }

PageCheck check_page(const PageJob& job, Report& report) {
  PageCheck check;
  check.status = convert(job, &report, ExistingOutput::REFUSED, &check).status;
  return check;
}

int convert_page(const std::string& input_page, const std::string& output_page, const std::string& insert_file,
                 std::int32_t skip_record_count) {
  return convert({input_page, output_page, insert_file, skip_record_count}, nullptr, ExistingOutput::EMPTIED).status;
}

}  // namespace pagemigrate
