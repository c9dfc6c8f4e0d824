#include "convert/text_writer.h"

#include "common/console.h"

namespace pagemigrate {

TextWriter::TextWriter(const std::string& path) : path_(path) {}

TextWriter::~TextWriter() {
  if (!file_.is_open()) return;
  if (!failed_) file_.write(pending_.data(), used_);
  file_.close();
}

bool TextWriter::create() { return file_.create(path_); }

int TextWriter::report_failure() {
  failed_ = true;
  print_message(MessageId::OUTPUT_PAGE_WRITE_FAILED, path_);
  return FAILED;
}

int TextWriter::flush() {
  if (failed_) return FAILED;
  if (!file_.write(pending_.data(), used_)) return report_failure();
  used_ = 0;
  return OK;
}

// Text that does not fit beside what is pending: the pending block goes
// first, and text of a block's size or more is written from where it lies.
int TextWriter::write_past_pending(std::string_view text) {
  if (flush() != OK) return FAILED;
  if (text.size() >= FLUSH_SIZE) return file_.write(text.data(), text.size()) ? OK : report_failure();
  std::memcpy(pending_.data(), text.data(), text.size());
  used_ = text.size();
  return OK;
}

int close_text(TextWriter& writer) {
  if (writer.flush() != OK) return FAILED;
  if (!writer.file_.close()) return writer.report_failure();
  return OK;
}

}  // namespace pagemigrate
