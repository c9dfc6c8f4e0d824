/*
 * Compares a source with what was made of it in blocks of up to 64 KiB, and compares their mode
 * bits. Both byte comparisons read a block of the source, then have compare_block read as many
 * bytes of the made file, so the two files' read positions must start level and advance together.
 * Stop requests are looked at before each block, and a failed read is turned into STOPPED when a
 * stop has been asked for.
 */
#include "driver/modes/compare_files.h"

#include <array>
#include <cstring>
#include <optional>

namespace pagemigrate {
namespace {

constexpr std::size_t COMPARE_SIZE = 64 * 1024;
constexpr std::uint32_t PERMISSION_BITS = 0777;
constexpr std::uint32_t MODE_BITS = 07777;

// A read that the signal asking for the stop broke off is no fault of the
// file.
Compared read_failed(Compared fault, const platform::StopToken& stop) {
  return stop.stop_requested() ? Compared::STOPPED : fault;
}

// Needs room for size bytes in held. Short reads are gathered until the block is full, since
// memcmp must not look at bytes that were never read; an end before that means the made file is
// shorter.
Compared compare_block(platform::InputFile& made, const char* wanted, std::ptrdiff_t size, char* held,
                       const platform::WorkControl& control) {
  std::ptrdiff_t have = 0;
  while (have < size) {
    const std::ptrdiff_t more = made.read(held + have, static_cast<std::size_t>(size - have));
    if (more < 0) return read_failed(Compared::MADE_UNREADABLE, control.stop);
    control.bytes.other_bytes_read(static_cast<std::uint64_t>(more));
    if (more == 0) return Compared::DIFFERENT;
    have += more;
  }
  return std::memcmp(wanted, held, static_cast<std::size_t>(size)) == 0 ? Compared::SAME : Compared::DIFFERENT;
}

// Equal blocks only prove that made begins with the source; one more byte read here tells a longer
// file from an equal one.
Compared compare_end(platform::InputFile& made, const platform::WorkControl& control) {
  char extra = 0;
  const std::ptrdiff_t more = made.read(&extra, 1);
  if (more < 0) return read_failed(Compared::MADE_UNREADABLE, control.stop);
  return more == 0 ? Compared::SAME : Compared::DIFFERENT;
}

}  // namespace

Compared compare_bytes(platform::InputFile& source, platform::InputFile* made, const platform::WorkControl& control) {
  std::array<char, COMPARE_SIZE> wanted;
  std::array<char, COMPARE_SIZE> held;
  Compared found = Compared::SAME;
  for (;;) {
    if (control.stop_requested()) return Compared::STOPPED;
    const std::ptrdiff_t got = source.read(wanted.data(), wanted.size());
    if (got < 0) return read_failed(Compared::SOURCE_UNREADABLE, control.stop);
    control.bytes.source_bytes_taken_in(static_cast<std::uint64_t>(got));
    if (made == nullptr) {
      if (got == 0) return Compared::SAME;
      continue;
    }
    if (got == 0) return found == Compared::SAME ? compare_end(*made, control) : found;
    // Once a block differs or made cannot be read, its position no longer matches the source's, so
    // made is left alone and the first finding is kept while the source is read on.
    if (found == Compared::SAME) found = compare_block(*made, wanted.data(), got, held.data(), control);
  }
}

namespace {

// A file's reads may come short of what was asked.
std::ptrdiff_t read_up_to(platform::InputFile& file, char* buffer, std::size_t size) {
  std::size_t have = 0;
  while (have < size) {
    const std::ptrdiff_t more = file.read(buffer + have, size - have);
    if (more < 0) return more;
    if (more == 0) break;
    have += static_cast<std::size_t>(more);
  }
  return static_cast<std::ptrdiff_t>(have);
}

}  // namespace

Compared compare_sized(platform::InputFile& source, platform::InputFile& made, std::uint64_t size,
                       const platform::WorkControl& control) {
  std::array<char, COMPARE_SIZE> wanted;
  std::array<char, COMPARE_SIZE> held;
  while (size > 0) {
    if (control.stop_requested()) return Compared::STOPPED;
    // A size of 150000 is read as pieces of 65536, 65536 and 18928 bytes. Nothing is read past
    // size, so the caller must have found both files to be that long.
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, COMPARE_SIZE));
    const std::ptrdiff_t got = read_up_to(source, wanted.data(), piece);
    if (got < 0) return read_failed(Compared::SOURCE_UNREADABLE, control.stop);
    control.bytes.source_bytes_taken_in(static_cast<std::uint64_t>(got));
    if (static_cast<std::size_t>(got) < piece) return Compared::DIFFERENT;
    if (const Compared compared = compare_block(made, wanted.data(), got, held.data(), control);
        compared != Compared::SAME) {
      return compared;
    }
    size -= piece;
  }
  return Compared::SAME;
}

// Every bit counts.
bool permission_bits_differ(std::optional<std::uint32_t> source, std::optional<std::uint32_t> made,
                            std::uint32_t given) {
  // A missing value means the bits are unknown, which is not reported as a difference.
  if (!source || !made) return false;
  // The source's setuid, setgid and sticky bits are masked off, but made's are kept: a source of
  // 04755 with given 0 wants 0755, and a source of 0750 with given 02000 wants 02750.
  return (*made & MODE_BITS) != ((*source & PERMISSION_BITS) | given);
}

}  // namespace pagemigrate
