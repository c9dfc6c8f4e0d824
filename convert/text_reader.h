#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/messages.h"
#include "platform/platform.h"

namespace pagemigrate {

// A chunk holds at most LINE_CHUNK_SIZE - 1 bytes: a longer line arrives as
// several chunks, and each is treated as a line of its own.
inline constexpr std::size_t LINE_CHUNK_SIZE = 10240;
inline constexpr std::size_t MAX_CHUNK_BYTES = LINE_CHUNK_SIZE - 1;

/// Text handed out by a reader: it stays valid until that reader's next read.
struct Chunk {
  const char* data = nullptr;
  std::size_t size = 0;

  std::string_view text() const { return {data, size}; }
};

enum class ChunkRead { CHUNK, END, READ_FAILED };

/// A text file read as the pages' line rules say: every CR dropped, a 0x1A
/// ending the file, nothing else changed or decoded.
class TextReader {
 public:
  /// read_failure is the message that names this file when a read fails.
  TextReader(const std::string& path, MessageId read_failure);

  bool open();

 private:
  friend ChunkRead read_chunk(TextReader& reader, Chunk& chunk);
  friend ChunkRead read_text_block(TextReader& reader, Chunk& chunk);

  static constexpr std::size_t READ_SIZE = 128 * 1024;

  bool refill();
  ChunkRead hand_out(Chunk& chunk, std::size_t size);

  platform::InputFile file_;
  std::string path_;
  MessageId read_failure_;
  // Room for a whole read after a chunk cut short by the previous one: that
  // part moves to the front, so every chunk is one run of this buffer.
  std::array<char, MAX_CHUNK_BYTES + READ_SIZE> buffer_;
  // buffer_[start_, end_) is text already cleaned by the line rules.
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

/// The bytes up to and including the next LF, at most MAX_CHUNK_BYTES of
/// them; what is left, without an LF, at the end of the file. A read error
/// is reported here and answered READ_FAILED.
ChunkRead read_chunk(TextReader& reader, Chunk& chunk);

/// The next stretch of text, of any length, for a caller that does not look
/// at line starts: the stretches together are exactly the chunks together.
ChunkRead read_text_block(TextReader& reader, Chunk& chunk);

}  // namespace pagemigrate
