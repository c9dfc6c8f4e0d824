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

struct Chunk {
  std::array<char, LINE_CHUNK_SIZE> bytes;
  std::size_t size = 0;

  std::string_view text() const { return {bytes.data(), size}; }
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

  static constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;

  bool refill();

  platform::InputFile file_;
  std::string path_;
  MessageId read_failure_;
  std::array<char, READ_BUFFER_SIZE> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

/// The bytes up to and including the next LF, at most MAX_CHUNK_BYTES of
/// them; what is left, without an LF, at the end of the file. A read error
/// is reported here and answered READ_FAILED.
ChunkRead read_chunk(TextReader& reader, Chunk& chunk);

}  // namespace pagemigrate
