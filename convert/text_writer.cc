#include "convert/text_writer.h"

#include "common/console.h"

namespace pagemigrate {

TextWriter::TextWriter(const std::string& path) : path_(path) {}

TextWriter::~TextWriter() {
  if (!file_.is_open()) return;
  if (stopped_ == OK) file_.write(pending_.data(), used_);
  file_.close();
}

bool TextWriter::create(const platform::InputFile& made_from) { return file_.create(path_, made_from); }

int TextWriter::report_failure() {
  stopped_ = FAILED;
  print_message(MessageId::OUTPUT_PAGE_WRITE_FAILED, path_);
  return FAILED;
}

// A write broken off by the signal that asks for the stop is no fault of the
// disk.
int TextWriter::write_failed() {
  if (!platform::interruption_requested()) return report_failure();
  return stopped_ = INTERRUPTED;
}

// Every block written is a moment to see whether a stop was asked for: a page
// with many line-break tags writes far more than it reads.
int TextWriter::flush() {
  if (stopped_ != OK) return stopped_;
  if (platform::interruption_requested()) return stopped_ = INTERRUPTED;
  if (!file_.write(pending_.data(), used_)) return write_failed();
  used_ = 0;
  return OK;
}

// Text that does not fit beside what is pending. Every write but the last
// is a whole number of blocks at a whole-block offset, which lets the system
// keep the file in large pages (with writes of odd sizes it kept it in small
// ones, and its write, truncate and writeback work grew): the pending block
// is filled up and written, whole blocks of the text go straight from where
// they lie, and the rest waits in the pending block.
int TextWriter::write_past_pending(std::string_view text) {
  if (stopped_ != OK) return stopped_;
  const std::size_t top_up = FLUSH_SIZE - used_;
  std::memcpy(pending_.data() + used_, text.data(), top_up);
  used_ = FLUSH_SIZE;
  text.remove_prefix(top_up);
  if (const int status = flush(); status != OK) return status;
  const std::size_t whole = text.size() - text.size() % FLUSH_SIZE;
  if (whole > 0 && !file_.write(text.data(), whole)) return write_failed();
  text.remove_prefix(whole);
  std::memcpy(pending_.data(), text.data(), text.size());
  used_ = text.size();
  return OK;
}

int close_text(TextWriter& writer) {
  if (const int status = writer.flush(); status != OK) return status;
  if (!writer.file_.close()) return writer.report_failure();
  return OK;
}

void discard_text(TextWriter& writer) {
  writer.file_.close();
  platform::remove_file(writer.path_);
}

}  // namespace pagemigrate
