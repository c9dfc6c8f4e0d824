#include "convert/text_writer.h"

#include "common/console.h"
#include "common/crlf.h"
#include "common/status.h"

namespace pagemigrate {

TextWriter::TextWriter(const std::string& path) : path_(path) {}

TextWriter::~TextWriter() {
  if (!file_.is_open()) return;
  if (!failed_) file_.write(pending_.data(), pending_.size());
  file_.close();
}

bool TextWriter::create() {
  pending_.reserve(FLUSH_SIZE * 2);
  return file_.create(path_);
}

int TextWriter::flush() {
  if (failed_) return FAILED;
  if (!file_.write(pending_.data(), pending_.size())) {
    failed_ = true;
    print_message(MessageId::OUTPUT_PAGE_WRITE_FAILED, path_);
    return FAILED;
  }
  pending_.clear();
  return OK;
}

int write_text(TextWriter& writer, std::string_view text) {
  if (writer.failed_) return FAILED;
  append_crlf_text(writer.pending_, text);
  return writer.pending_.size() >= TextWriter::FLUSH_SIZE ? writer.flush() : OK;
}

int close_text(TextWriter& writer) {
  if (writer.flush() != OK) return FAILED;
  if (!writer.file_.close()) {
    writer.failed_ = true;
    print_message(MessageId::OUTPUT_PAGE_WRITE_FAILED, writer.path_);
    return FAILED;
  }
  return OK;
}

}  // namespace pagemigrate
