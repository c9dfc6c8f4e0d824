#include "convert/text_reader.h"

#include <cstring>

#include "common/console.h"

namespace pagemigrate {
namespace {

constexpr char END_OF_FILE_MARK = '\x1a';

// Applies the reading rules in place to freshly read bytes: cuts them at a
// 0x1A and squeezes out every CR. Answers how many bytes are left.
std::size_t clean_text(char* bytes, std::size_t size, bool& ended) {
  if (const void* mark = std::memchr(bytes, END_OF_FILE_MARK, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(mark) - bytes);
    ended = true;
  }
  char* const end = bytes + size;
  char* kept = static_cast<char*>(std::memchr(bytes, '\r', size));
  if (kept == nullptr) return size;
  for (const char* from = kept + 1; from < end;) {
    const void* cr = std::memchr(from, '\r', static_cast<std::size_t>(end - from));
    const char* stop = cr != nullptr ? static_cast<const char*>(cr) : end;
    const auto run = static_cast<std::size_t>(stop - from);
    std::memmove(kept, from, run);
    kept += run;
    from = stop + 1;
  }
  return static_cast<std::size_t>(kept - bytes);
}

}  // namespace

TextReader::TextReader(const std::string& path, MessageId read_failure)
    : path_(path), read_failure_(read_failure) {}

bool TextReader::open() { return file_.open(path_); }

// Called with less than a chunk held and no LF in it; false on a read error.
bool TextReader::refill() {
  const std::size_t held = end_ - start_;
  std::memmove(buffer_.data(), buffer_.data() + start_, held);
  start_ = 0;
  end_ = held;
  const std::ptrdiff_t got = file_.read(buffer_.data() + end_, READ_SIZE);
  if (got <= 0) {
    ended_ = true;
    // The chunk being read when a read fails is lost.
    if (got < 0) end_ = 0;
    return got == 0;
  }
  end_ += clean_text(buffer_.data() + end_, static_cast<std::size_t>(got), ended_);
  return true;
}

ChunkRead TextReader::hand_out(Chunk& chunk, std::size_t size) {
  chunk.data = buffer_.data() + start_;
  chunk.size = size;
  start_ += size;
  return size > 0 ? ChunkRead::CHUNK : ChunkRead::END;
}

ChunkRead read_chunk(TextReader& reader, Chunk& chunk) {
  for (;;) {
    const std::size_t held = reader.end_ - reader.start_;
    const std::size_t window = held < MAX_CHUNK_BYTES ? held : MAX_CHUNK_BYTES;
    const char* from = reader.buffer_.data() + reader.start_;
    if (const void* lf = std::memchr(from, '\n', window)) {
      return reader.hand_out(chunk, static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1);
    }
    if (held >= MAX_CHUNK_BYTES || reader.ended_) return reader.hand_out(chunk, window);
    if (!reader.refill()) {
      print_message(reader.read_failure_, reader.path_);
      chunk.size = 0;
      return ChunkRead::READ_FAILED;
    }
  }
}

ChunkRead read_text_block(TextReader& reader, Chunk& chunk) {
  while (reader.start_ == reader.end_ && !reader.ended_) {
    if (!reader.refill()) {
      print_message(reader.read_failure_, reader.path_);
      chunk.size = 0;
      return ChunkRead::READ_FAILED;
    }
  }
  return reader.hand_out(chunk, reader.end_ - reader.start_);
}

}  // namespace pagemigrate
