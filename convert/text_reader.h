#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/messages.h"
#include "common/report.h"
#include "platform/platform.h"

namespace pagemigrate {

// A chunk holds at most LINE_CHUNK_SIZE - 1 bytes as the line rules count
// them (CRs dropped): a longer line arrives as several chunks, and each is
// treated as a line of its own.
inline constexpr std::size_t LINE_CHUNK_SIZE = 10240;
inline constexpr std::size_t MAX_CHUNK_BYTES = LINE_CHUNK_SIZE - 1;

/// Text handed out by a reader, in the form it is written in: every CR of the
/// file dropped and every LF preceded by a CR. It stays valid until that
/// reader's next read.
struct Chunk {
  const char* data = nullptr;
  std::size_t size = 0;

  std::string_view text() const { return {data, size}; }
};

// STOP_REQUESTED: the run was asked to stop, and the file was not read on.
enum class ChunkRead { CHUNK, LINE_FOUND, END, READ_FAILED, STOP_REQUESTED };

/// A text file read as the pages' line rules say: every CR dropped, a 0x1A
/// ending the file, nothing else changed or decoded. The text comes out with
/// CR LF line ends, so a writer passes it on as it is.
class TextReader {
 public:
  // Its reads, the stretches it checks for written form and those its line
  // walk passes over at once; public for the tests that put bytes on their
  // edges.
  static constexpr std::size_t READ_SIZE = 64 * 1024;
  static constexpr std::size_t CHECK_STRETCH = 4096;
  static constexpr std::size_t WALK_STRETCH = 512;

  /// read_failure is the message that names this file when a read fails;
  /// it goes into report, or is printed at once when there is none. Every
  /// read first asks stop_token whether to go on.
  TextReader(const std::string& path, MessageId read_failure, const platform::StopToken& stop_token,
             Report* report = nullptr);

  platform::Result open();
  /// The same file reached by another path; messages still name the first.
  platform::Result open(const std::string& read_at);
  /// From here on, *found is set once the file shows a CR that no LF
  /// follows, which the line rules drop without a trace.
  void notice_lone_carriage_returns(bool* found) { lone_cr_found_ = found; }
  /// From here on, what is read is counted into sink as a source taken in.
  void count_bytes_taken_in(platform::ByteSink& sink) { taken_in_ = &sink; }
  /// The file being read, for a writer to take its permission bits.
  const platform::InputFile& file() const { return file_; }

 private:
  friend ChunkRead read_chunk(TextReader& reader, Chunk& chunk);
  friend ChunkRead read_text_until_line(TextReader& reader, std::string_view line_start, Chunk& chunk);
  friend ChunkRead read_text_block(TextReader& reader, Chunk& chunk);

  // Room in front of the text for an unfinished chunk carried over a read.
  static constexpr std::size_t CARRY_ROOM = LINE_CHUNK_SIZE;
  // A read lands in the upper half of the text area, so that a block of
  // nothing but LFs still fits when each becomes CR LF.
  static constexpr std::size_t TEXT_AREA = 2 * READ_SIZE;
  static constexpr std::size_t READ_AT = CARRY_ROOM + READ_SIZE;

  bool refill();
  std::size_t chunk_size_at(std::size_t at) const;
  ChunkRead hand_out(Chunk& chunk, std::size_t size);
  ChunkRead stop(Chunk& chunk);
  void look_for_lone_carriage_returns(const char* text, std::size_t size);

  platform::InputFile file_;
  std::string path_;
  MessageId read_failure_;
  const platform::StopToken& stop_token_;
  platform::ByteSink* taken_in_ = nullptr;
  Report* report_;
  // Held in the reader, not allocated: fresh memory for every page would
  // cost more in page faults than reading it.
  std::array<char, CARRY_ROOM + TEXT_AREA> buffer_;
  // buffer_[start_, end_) is text in written form, and start_ begins a chunk.
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool interrupted_ = false;
  bool* lone_cr_found_ = nullptr;
  bool cr_ended_last_read_ = false;
};

/// The next chunk: the bytes up to and including the next LF, at most
/// MAX_CHUNK_BYTES of them once CRs are left out; what is left, without an
/// LF, at the end of the file. A read error is reported here and answered
/// READ_FAILED; a read that a requested stop forestalls answers STOP_REQUESTED.
ChunkRead read_chunk(TextReader& reader, Chunk& chunk);

/// As many whole chunks as are at hand, up to the next chunk that begins with
/// line_start: CHUNK with some text, or LINE_FOUND with none when the next
/// chunk begins with line_start (read_chunk then takes it). line_start is
/// not empty.
ChunkRead read_text_until_line(TextReader& reader, std::string_view line_start, Chunk& chunk);

/// The next stretch of text, of any length, for a caller that reads the rest
/// of the file this way: the stretches together are exactly the chunks
/// together, but they need not end where a chunk does.
ChunkRead read_text_block(TextReader& reader, Chunk& chunk);

}  // namespace pagemigrate
