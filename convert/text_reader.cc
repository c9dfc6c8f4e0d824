#include "convert/text_reader.h"

#include "common/console.h"

namespace pagemigrate {

TextReader::TextReader(const std::string& path, MessageId read_failure)
    : path_(path), read_failure_(read_failure) {}

bool TextReader::open() { return file_.open(path_); }

// False on a read error; at the end of the file it leaves the buffer empty.
bool TextReader::refill() {
  const std::ptrdiff_t got = file_.read(buffer_.data(), buffer_.size());
  start_ = 0;
  end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (got <= 0) ended_ = true;
  return got >= 0;
}

ChunkRead read_chunk(TextReader& reader, Chunk& chunk) {
  constexpr char END_OF_FILE_MARK = '\x1a';
  chunk.size = 0;
  while (chunk.size < MAX_CHUNK_BYTES) {
    if (reader.start_ == reader.end_) {
      if (reader.ended_) break;
      if (!reader.refill()) {
        print_message(reader.read_failure_, reader.path_);
        return ChunkRead::READ_FAILED;
      }
      continue;
    }
    const char byte = reader.buffer_[reader.start_++];
    if (byte == '\r') continue;
    if (byte == END_OF_FILE_MARK) {
      reader.ended_ = true;
      reader.start_ = reader.end_;
      break;
    }
    chunk.bytes[chunk.size++] = byte;
    if (byte == '\n') break;
  }
  return chunk.size > 0 ? ChunkRead::CHUNK : ChunkRead::END;
}

}  // namespace pagemigrate
