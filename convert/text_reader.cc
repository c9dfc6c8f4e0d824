// How text is read. The line rules see a file as its bytes up to the first
// 0x1A with every CR dropped, cut into chunks at each LF and after 10,239
// bytes. The reader hands that text out in its written form, every LF made
// CR LF, so that the writer passes it on as it is.
//
// Reads of 64 KiB land in the upper half of a buffer held in the reader:
// fresh memory for every page cost more in page faults than the reading. A
// read is cut at its first 0x1A with one memchr, then checked a stretch at a
// time by a plain loop the compiler vectorises. When every CR is followed by
// an LF and every LF follows a CR, the read is in written form already, the
// usual case for pages made on Windows, and stays where it was read,
// untouched: rewriting it would cost a copy of every byte for nothing. Any
// other read (LF pages, lone CRs, a CR LF split by the end of a read) is
// rewritten into the lower half with memchr and memcpy.
//
// Chunks are found in written form directly: a line's only CR stands before
// its LF, so an LF within the first 10,240 bytes ends a chunk of at most
// 10,239 bytes as the rules count them.
//
// Where line starts matter (the block's markers, and body lines below it
// when tags are added), the walk passes over 512-byte stretches whole when
// another vectorised loop finds in them an LF and no LF followed by the
// first three bytes of the literal; only the other stretches are walked
// chunk by chunk. Everything up to the next chunk that begins with the
// literal goes out in one piece, for the writer to copy in one go.

#include "convert/text_reader.h"

#include <cstring>

namespace pagemigrate {
namespace {

constexpr char END_OF_FILE_MARK = '\x1a';

// The two loops that look at every byte of a page: where the compiler can,
// it also builds them for wider vectors, and the loader picks that build on
// a processor that has them. It took a sixth off a migration's user time.
// The loader's choice runs before a sanitizer's runtime is up, which
// ThreadSanitizer does not survive; sanitized builds test the plain build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED_BUILD
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED_BUILD
#endif
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__)) && !defined(SANITIZED_BUILD)
#define WIDE_VECTORS_WHERE_THERE [[gnu::target_clones("avx2", "default")]]
#else
#define WIDE_VECTORS_WHERE_THERE
#endif

// Blocks are checked a stretch at a time, so a page with LF ends gives up early.
constexpr std::size_t CHECK_STRETCH = TextReader::CHECK_STRETCH;

const char* find_byte(const char* from, const char* end, char byte) {
  const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

// True when every CR is followed by an LF and every LF follows a CR: such a
// block is already in written form. A plain loop, so that it vectorises.
WIDE_VECTORS_WHERE_THERE bool is_written_form(const char* text, std::size_t size) {
  if (size == 0) return true;
  if (text[0] == '\n' || text[size - 1] == '\r') return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t from = 0; from + 1 < size; from += CHECK_STRETCH) {
    const std::size_t to = from + CHECK_STRETCH < size - 1 ? from + CHECK_STRETCH : size - 1;
    unsigned char odd = 0;
    for (std::size_t i = from; i < to; ++i) {
      odd |= static_cast<unsigned char>((bytes[i] == '\r') != (bytes[i + 1] == '\n'));
    }
    if (odd != 0) return false;
  }
  return true;
}

// Drops every CR and writes every LF as CR LF. The output may start below
// the input and overlap where the input was, as long as it starts at least
// size bytes lower: each byte makes at most two, so writing never catches up
// with bytes not yet read.
std::size_t to_written_form(const char* in, std::size_t size, char* out) {
  const char* const end = in + size;
  const char* next_cr = find_byte(in, end, '\r');
  const char* next_lf = find_byte(in, end, '\n');
  char* const first = out;
  for (;;) {
    const char* const stop = next_cr < next_lf ? next_cr : next_lf;
    const auto run = static_cast<std::size_t>(stop - in);
    std::memcpy(out, in, run);
    out += run;
    if (stop == end) break;
    if (stop == next_lf) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
      next_lf = find_byte(stop + 1, end, '\n');
    } else {
      next_cr = find_byte(stop + 1, end, '\r');
    }
    in = stop + 1;
  }
  return static_cast<std::size_t>(out - first);
}

// Stretches passed over at once by the line walk. While every stretch holds
// an LF, no line there is longer than two stretches, so none is split into
// chunks and every chunk starts right after an LF.
constexpr std::size_t WALK_STRETCH = TextReader::WALK_STRETCH;
static_assert(2 * WALK_STRETCH <= LINE_CHUNK_SIZE);
constexpr std::size_t WALK_LOOKAHEAD = 3;

// True when the stretch holds an LF and no LF is followed by the three
// bytes given. A plain loop, so that it vectorises.
bool is_plain_stretch(const char* text, const char (&prefix)[WALK_LOOKAHEAD]) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const auto first = static_cast<unsigned char>(prefix[0]);
  const auto second = static_cast<unsigned char>(prefix[1]);
  const auto third = static_cast<unsigned char>(prefix[2]);
  unsigned char any_lf = 0;
  unsigned char suspect = 0;
  for (std::size_t i = 0; i < WALK_STRETCH; ++i) {
    const auto lf = static_cast<unsigned char>(bytes[i] == '\n');
    any_lf |= lf;
    suspect |=
        static_cast<unsigned char>(lf & (bytes[i + 1] == first) & (bytes[i + 2] == second) & (bytes[i + 3] == third));
  }
  return any_lf != 0 && suspect == 0;
}

// From the chunk start at, whose chunk has been looked at, passes over whole
// stretches of short lines none of which begins with the prefix, and answers
// the chunk start after the last of them (at when there is none). Below
// careful_until the chunks must be walked one by one.
WIDE_VECTORS_WHERE_THERE std::size_t pass_plain_lines(const char* text, std::size_t at, std::size_t end,
                                                      const char (&prefix)[WALK_LOOKAHEAD],
                                                      std::size_t& careful_until) {
  std::size_t from = at;
  while (from + WALK_STRETCH + WALK_LOOKAHEAD <= end && is_plain_stretch(text + from, prefix)) {
    from += WALK_STRETCH;
  }
  careful_until = from + WALK_STRETCH < end ? from + WALK_STRETCH : end;
  if (from == at) return at;
  // The last stretch passed holds an LF.
  while (text[from - 1] != '\n') --from;
  return from;
}

bool begins_with(const char* text, std::size_t size, std::string_view literal) {
  return size >= literal.size() && text[0] == literal[0] && std::memcmp(text, literal.data(), literal.size()) == 0;
}

}  // namespace

TextReader::TextReader(const std::string& path, MessageId read_failure, const platform::StopToken& stop_token,
                       Report* report)
    : path_(path),
      read_failure_(read_failure),
      stop_token_(stop_token),
      report_(report),
      start_(CARRY_ROOM),
      end_(CARRY_ROOM) {}

platform::Result TextReader::open() { return file_.open(path_); }

platform::Result TextReader::open(const std::string& read_at) { return file_.open(read_at); }

// Called with less than a chunk held; false on a read error or once a stop
// was asked for. A CR that ends a read is dropped like any other: the LF that
// may follow gets its own.
bool TextReader::refill() {
  if (stop_token_.stop_requested()) {
    interrupted_ = true;
    ended_ = true;
    start_ = end_;
    return false;
  }
  char* const buffer = buffer_.data();
  const std::size_t held = end_ - start_;
  std::memmove(buffer + READ_AT - held, buffer + start_, held);
  start_ = READ_AT - held;
  end_ = READ_AT;
  const std::ptrdiff_t got = file_.read(buffer + READ_AT, READ_SIZE);
  if (got <= 0) {
    if (got == 0) look_for_lone_carriage_returns(buffer + READ_AT, 0);
    ended_ = true;
    // The chunk being read when a read fails is lost.
    if (got < 0) start_ = end_;
    // A read broken off by the signal that asks for the stop is no fault of the file.
    interrupted_ = got < 0 && stop_token_.stop_requested();
    return got == 0;
  }
  if (taken_in_ != nullptr) taken_in_->source_bytes_taken_in(static_cast<std::uint64_t>(got));
  char* const read = buffer + READ_AT;
  auto size = static_cast<std::size_t>(got);
  if (const void* mark = std::memchr(read, END_OF_FILE_MARK, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(mark) - read);
    ended_ = true;
  }
  look_for_lone_carriage_returns(read, size);
  if (size > 0 && read[size - 1] == '\r') --size;
  if (is_written_form(read, size)) {
    end_ = READ_AT + size;
    return true;
  }
  std::memmove(buffer + CARRY_ROOM - held, buffer + start_, held);
  start_ = CARRY_ROOM - held;
  end_ = CARRY_ROOM + to_written_form(read, size, buffer + CARRY_ROOM);
  return true;
}

// A read's text as the file has it, up to the end mark if there is one; no
// text when the file has ended. A CR that ends one read is lone unless the
// next read begins with an LF.
void TextReader::look_for_lone_carriage_returns(const char* text, std::size_t size) {
  if (lone_cr_found_ == nullptr || *lone_cr_found_) return;
  bool lone = cr_ended_last_read_ && (size == 0 || text[0] != '\n');
  cr_ended_last_read_ = false;
  const char* const end = text + size;
  for (const char* cr = find_byte(text, end, '\r'); !lone && cr != end; cr = find_byte(cr + 1, end, '\r')) {
    if (cr + 1 == end) {
      cr_ended_last_read_ = !ended_;
      lone = ended_;
    } else {
      lone = cr[1] != '\n';
    }
  }
  *lone_cr_found_ = lone;
}

// The size of the chunk that begins at the given place, or 0 when more of
// the file is needed to tell (or nothing is left at its end). In written form
// a line's only CR stands before its LF, so an LF within the first
// LINE_CHUNK_SIZE bytes ends a chunk of at most MAX_CHUNK_BYTES clean bytes,
// and without one the chunk is MAX_CHUNK_BYTES long and never splits a CR LF.
std::size_t TextReader::chunk_size_at(std::size_t at) const {
  const std::size_t held = end_ - at;
  const char* const from = buffer_.data() + at;
  const std::size_t window = held < LINE_CHUNK_SIZE ? held : LINE_CHUNK_SIZE;
  if (const void* lf = std::memchr(from, '\n', window)) {
    return static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1;
  }
  if (held >= LINE_CHUNK_SIZE) return MAX_CHUNK_BYTES;
  return ended_ ? held : 0;
}

ChunkRead TextReader::hand_out(Chunk& chunk, std::size_t size) {
  chunk.data = buffer_.data() + start_;
  chunk.size = size;
  start_ += size;
  return size > 0 ? ChunkRead::CHUNK : ChunkRead::END;
}

ChunkRead TextReader::stop(Chunk& chunk) {
  chunk.size = 0;
  if (interrupted_) return ChunkRead::STOP_REQUESTED;
  report_message(report_, read_failure_, path_, platform::Fault::OTHER);
  return ChunkRead::READ_FAILED;
}

ChunkRead read_chunk(TextReader& reader, Chunk& chunk) {
  for (;;) {
    const std::size_t size = reader.chunk_size_at(reader.start_);
    if (size > 0 || reader.ended_) return reader.hand_out(chunk, size);
    if (!reader.refill()) return reader.stop(chunk);
  }
}

ChunkRead read_text_until_line(TextReader& reader, std::string_view line_start, Chunk& chunk) {
  const char* const buffer = reader.buffer_.data();
  const bool walk_fast = line_start.size() >= WALK_LOOKAHEAD;
  char prefix[WALK_LOOKAHEAD] = {};
  if (walk_fast) line_start.copy(prefix, WALK_LOOKAHEAD);
  for (;;) {
    std::size_t at = reader.start_;
    std::size_t careful_until = walk_fast ? at : reader.end_;
    bool found = false;
    for (;;) {
      const std::size_t size = reader.chunk_size_at(at);
      // A chunk not yet complete may still show that it begins with the literal.
      const std::size_t known = size > 0 ? size : reader.end_ - at;
      if (begins_with(buffer + at, known, line_start)) {
        found = true;
        break;
      }
      if (size == 0) break;
      const std::size_t passed =
          at >= careful_until ? pass_plain_lines(buffer, at, reader.end_, prefix, careful_until) : at;
      at = passed > at ? passed : at + size;
    }
    if (at > reader.start_) return reader.hand_out(chunk, at - reader.start_);
    if (found) {
      chunk.size = 0;
      return ChunkRead::LINE_FOUND;
    }
    if (reader.ended_) return reader.hand_out(chunk, 0);
    if (!reader.refill()) return reader.stop(chunk);
  }
}

ChunkRead read_text_block(TextReader& reader, Chunk& chunk) {
  while (reader.start_ == reader.end_ && !reader.ended_) {
    if (!reader.refill()) return reader.stop(chunk);
  }
  return reader.hand_out(chunk, reader.end_ - reader.start_);
}

}  // namespace pagemigrate
