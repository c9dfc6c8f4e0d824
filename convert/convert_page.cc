#include "convert/convert_page.h"

#include "common/console.h"
#include "common/status.h"
#include "convert/page_format.h"
#include "convert/text_reader.h"
#include "convert/text_writer.h"

namespace pagemigrate {
namespace {

enum class BeforeBlock { BLOCK_STARTS, PAGE_ENDS, STOPPED };

// Leaves the start marker line read, so that reading the page has gone as
// far as that line before the insert file is opened.
BeforeBlock copy_lines_before_block(TextReader& page, TextWriter& output, Chunk& chunk) {
  for (;;) {
    switch (read_text_until_line(page, BLOCK_START_MARKER, chunk)) {
      case ChunkRead::READ_FAILED:
        return BeforeBlock::STOPPED;
      case ChunkRead::END:
        return BeforeBlock::PAGE_ENDS;
      case ChunkRead::LINE_FOUND:
        return read_chunk(page, chunk) == ChunkRead::CHUNK ? BeforeBlock::BLOCK_STARTS : BeforeBlock::STOPPED;
      case ChunkRead::CHUNK:
        break;
    }
    if (write_text(output, chunk.text()) != OK) return BeforeBlock::STOPPED;
  }
}

int skip_block(TextReader& page, const std::string& input_page, Chunk& chunk) {
  for (;;) {
    switch (read_text_until_line(page, BLOCK_END_MARKER, chunk)) {
      case ChunkRead::READ_FAILED:
        return FAILED;
      case ChunkRead::END:
        print_message(MessageId::INPUT_PAGE_CONTENT_WRONG, input_page);
        return FAILED;
      case ChunkRead::LINE_FOUND:
        return read_chunk(page, chunk) == ChunkRead::CHUNK ? OK : FAILED;
      case ChunkRead::CHUNK:
        break;
    }
  }
}

int write_line_breaks(TextWriter& output, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (write_text(output, LINE_BREAK_TAG) != OK) return FAILED;
  }
  return OK;
}

// With no line-break tags to add, nothing looks at line starts, so the text
// goes through in whole blocks.
int copy_remaining_text(TextReader& text, TextWriter& output, Chunk& chunk) {
  for (;;) {
    switch (read_text_block(text, chunk)) {
      case ChunkRead::READ_FAILED:
        return FAILED;
      case ChunkRead::END:
      case ChunkRead::LINE_FOUND:
        return OK;
      case ChunkRead::CHUNK:
        break;
    }
    if (write_text(output, chunk.text()) != OK) return FAILED;
  }
}

int copy_body_line(TextReader& text, TextWriter& output, Chunk& chunk, std::int32_t skip_record_count) {
  if (read_chunk(text, chunk) != ChunkRead::CHUNK) return FAILED;
  if (write_text(output, chunk.text()) != OK) return FAILED;
  return write_line_breaks(output, skip_record_count);
}

// Copies every chunk left in the file; body lines get their line-break tags.
int copy_remaining_lines(TextReader& text, TextWriter& output, Chunk& chunk,
                         std::int32_t skip_record_count) {
  if (skip_record_count <= 0) return copy_remaining_text(text, output, chunk);
  for (;;) {
    switch (read_text_until_line(text, BODY_TAG_PREFIX, chunk)) {
      case ChunkRead::READ_FAILED:
        return FAILED;
      case ChunkRead::END:
        return OK;
      case ChunkRead::LINE_FOUND:
        if (copy_body_line(text, output, chunk, skip_record_count) != OK) return FAILED;
        continue;
      case ChunkRead::CHUNK:
        break;
    }
    if (write_text(output, chunk.text()) != OK) return FAILED;
  }
}

// The insert file is read anew for every page, so no page's size or count
// makes it stay in memory. Its lines get no line-break tags.
int write_insert_file(const std::string& insert_file, TextWriter& output, Chunk& chunk) {
  TextReader insert(insert_file, MessageId::INSERT_FILE_READ_FAILED);
  if (!insert.open()) {
    print_message(MessageId::INSERT_FILE_OPEN_FAILED, insert_file);
    return FAILED;
  }
  return copy_remaining_text(insert, output, chunk);
}

// The page's message comes only after the output is safely closed, so a page
// that could not be written is never also announced as done.
int finish_page(TextWriter& output, MessageId done, const std::string& input_page) {
  if (close_text(output) != OK) return FAILED;
  print_message(done, input_page);
  return OK;
}

}  // namespace

int convert_page(const std::string& input_page, const std::string& output_page,
                 const std::string& insert_file, std::int32_t skip_record_count) {
  TextReader page(input_page, MessageId::INPUT_PAGE_READ_FAILED);
  if (!page.open()) {
    print_message(MessageId::INPUT_PAGE_OPEN_FAILED, input_page);
    return FAILED;
  }
  TextWriter output(output_page);
  if (!output.create(page.file())) {
    print_message(MessageId::OUTPUT_PAGE_OPEN_FAILED, output_page);
    return FAILED;
  }
  Chunk chunk;
  switch (copy_lines_before_block(page, output, chunk)) {
    case BeforeBlock::STOPPED:
      return FAILED;
    case BeforeBlock::PAGE_ENDS:
      return finish_page(output, MessageId::PAGE_NOT_CONVERTED, input_page);
    case BeforeBlock::BLOCK_STARTS:
      break;
  }
  if (write_insert_file(insert_file, output, chunk) != OK) return FAILED;
  if (skip_block(page, input_page, chunk) != OK) return FAILED;
  if (copy_remaining_lines(page, output, chunk, skip_record_count) != OK) return FAILED;
  return finish_page(output, MessageId::PAGE_CONVERTED, input_page);
}

}  // namespace pagemigrate
