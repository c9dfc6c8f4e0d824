#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "tests/support/boundary_pages.h"

namespace pagemigrate::convert_test {

// Spelled out here rather than taken from the code under test, so a typo
// there cannot hide.
inline constexpr std::string_view START_MARKER = "<!--PELMAR start-->";
inline constexpr std::string_view END_MARKER = "<!--PELMAR end-->";
inline constexpr std::size_t CHUNK_LIMIT = 10239;

// The line and page rules applied to whole buffers at once, written apart
// from the streaming code so the two can be compared on awkward inputs.
std::vector<std::string> model_chunks(std::string_view file);
std::string model_crlf(std::string_view text);

/// The chunks in written form (CR LF line ends) laid end to end, and where
/// each ends: the same as model_chunks without a string for each.
struct WrittenChunks {
  std::string text;
  std::vector<std::size_t> ends;
};
WrittenChunks model_written_chunks(std::string_view file);

struct ModelResult {
  std::string output;
  MessageId message;
  int result;
};
ModelResult model_convert(std::string_view page, std::string_view insert, std::int32_t count);

/// Filler without line ends or markers whose bytes depend on their position,
/// so a byte lost, doubled or moved shows in a comparison.
std::string pattern(std::size_t size, std::size_t seed = 0);

/// Exactly size bytes of short numbered lines, every 37th a body line if
/// asked; the last line is cut wherever size ends.
std::string short_lines(std::size_t size, bool with_body_lines);

/// Pages with CR, LF, 0x1A, markers and body lines placed at and around the
/// reader's first two reads and the chunk limit.
std::vector<testing::Page> boundary_pages();

/// An insert file of several blocks with a CR LF split across the first
/// block boundary and a line longer than two chunks.
std::string boundary_insert();

/// Equality that reports the first differing byte instead of dumping both.
::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual);

}  // namespace pagemigrate::convert_test
