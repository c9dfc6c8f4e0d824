#include "convert/text_writer.h"

#include <algorithm>
#include <array>

namespace pagemigrate {

TextWriter::TextWriter(const std::string& path, const platform::WorkControl& control, Report* report)
    : path_(path), control_(control), report_(report) {}

TextWriter::~TextWriter() {
  if (!file_.is_open() || !in_place_) return;
  if (stopped_ == OK) file_.write(pending_.data(), used_);
  file_.close();
}

platform::Result TextWriter::create(const platform::InputFile& made_from) {
  in_place_ = true;
  return file_.create(made_at(), made_from);
}

platform::Result TextWriter::create_new(const platform::InputFile& made_from, platform::Durability durability) {
  in_place_ = false;
  return file_.create_new(made_at(), made_from, durability);
}

int TextWriter::report_failure(platform::Fault why) {
  stopped_ = FAILED;
  report_message(report_, MessageId::OUTPUT_PAGE_WRITE_FAILED, path_, why);
  return FAILED;
}

namespace {

constexpr std::size_t COMPARE_PIECE = 64 * 1024;

// False once the file holds other bytes than these, or fewer.
bool holds(platform::InputFile& file, const char* bytes, std::size_t size, platform::ByteSink& counted) {
  std::array<char, COMPARE_PIECE> held;
  while (size > 0) {
    const std::ptrdiff_t got = file.read(held.data(), std::min(size, held.size()));
    if (got > 0) counted.other_bytes_read(static_cast<std::uint64_t>(got));
    if (got <= 0 || std::memcmp(held.data(), bytes, static_cast<std::size_t>(got)) != 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

platform::Result TextWriter::put(const char* bytes, std::size_t size) {
  if (!counting_) {
    control_.bytes.bytes_written(size);
    return file_.write(bytes, size);
  }
  counted_ += size;
  if (compared_ != nullptr && !*differs_ && !holds(*compared_, bytes, size, control_.bytes)) *differs_ = true;
  return {};
}

// A write broken off by the signal that asks for the stop is no fault of the
// disk.
int TextWriter::write_failed(const platform::Result& written) {
  if (!control_.stop_requested()) return report_failure(written.fault());
  return stopped_ = INTERRUPTED;
}

// Every block written is a moment to see whether a stop was asked for: a page
// with many line-break tags writes far more than it reads.
int TextWriter::flush() {
  if (stopped_ != OK) return stopped_;
  if (control_.stop_requested()) return stopped_ = INTERRUPTED;
  if (const platform::Result written = put(pending_.data(), used_); !written) return write_failed(written);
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
  if (whole > 0) {
    if (const platform::Result written = put(text.data(), whole); !written) return write_failed(written);
  }
  text.remove_prefix(whole);
  std::memcpy(pending_.data(), text.data(), text.size());
  used_ = text.size();
  return OK;
}

int close_text(TextWriter& writer) {
  if (const int status = writer.flush(); status != OK) return status;
  if (writer.compared_ != nullptr && !*writer.differs_) {
    char more = 0;
    if (writer.compared_->read(&more, 1) != 0) *writer.differs_ = true;
  }
  const platform::Result closed = writer.file_.close();
  if (closed) return OK;
  if (!writer.file_.name_refused()) return writer.write_failed(closed);
  writer.stopped_ = FAILED;
  report_message(writer.report_, MessageId::OUTPUT_PAGE_OPEN_FAILED, writer.path_, closed.fault());
  return FAILED;
}

bool keep_text(TextWriter& writer) {
  if (writer.counting_ || !writer.file_.is_open()) return false;
  if (writer.stopped_ == OK) writer.file_.write(writer.pending_.data(), writer.used_);
  writer.used_ = 0;
  return static_cast<bool>(writer.file_.close());
}

void discard_text(TextWriter& writer) {
  if (writer.counting_) return;
  writer.file_.discard();
  if (writer.in_place_) platform::remove_file(writer.made_at());
}

}  // namespace pagemigrate
