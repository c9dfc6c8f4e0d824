#include "convert/text_writer.h"

#include <cstring>

#include "common/console.h"
#include "common/status.h"

namespace pagemigrate {

TextWriter::TextWriter(const std::string& path) : path_(path) {}

TextWriter::~TextWriter() {
  if (!file_.is_open()) return;
  if (!failed_) file_.write(pending_.data(), used_);
  file_.close();
}

bool TextWriter::create() { return file_.create(path_); }

int TextWriter::flush() {
  if (failed_) return FAILED;
  if (!file_.write(pending_.data(), used_)) {
    failed_ = true;
    print_message(MessageId::OUTPUT_PAGE_WRITE_FAILED, path_);
    return FAILED;
  }
  used_ = 0;
  return OK;
}

// The caller leaves room for the piece with every byte of it an LF.
void TextWriter::append_crlf(std::string_view piece) {
  char* out = pending_.data() + used_;
  const char* from = piece.data();
  std::size_t left = piece.size();
  while (const void* found = std::memchr(from, '\n', left)) {
    const auto run = static_cast<std::size_t>(static_cast<const char*>(found) - from);
    std::memcpy(out, from, run);
    out[run] = '\r';
    out[run + 1] = '\n';
    out += run + 2;
    from += run + 1;
    left -= run + 1;
  }
  std::memcpy(out, from, left);
  used_ = static_cast<std::size_t>(out + left - pending_.data());
}

int write_text(TextWriter& writer, std::string_view text) {
  if (writer.failed_) return FAILED;
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, TextWriter::PIECE_SIZE);
    writer.append_crlf(piece);
    text.remove_prefix(piece.size());
    if (writer.used_ >= TextWriter::FLUSH_SIZE && writer.flush() != OK) return FAILED;
  }
  return OK;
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
