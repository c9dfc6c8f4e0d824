#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace pagemigrate {

/// A text file written with every LF as CR LF, in large blocks. Nothing is
/// added at the end: no end-of-file byte, no line break.
class TextWriter {
 public:
  explicit TextWriter(const std::string& path);
  /// Flushes what is pending as far as it can; a failure there is not reported,
  /// since only a run that has already failed leaves a writer unclosed.
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  bool create();

 private:
  friend int write_text(TextWriter& writer, std::string_view text);
  friend int close_text(TextWriter& writer);

  static constexpr std::size_t FLUSH_SIZE = 64 * 1024;
  // Text taken in at once: even all LFs it fits beside a part-full block.
  static constexpr std::size_t PIECE_SIZE = FLUSH_SIZE / 2;

  int flush();
  void append_crlf(std::string_view piece);

  platform::OutputFile file_;
  std::string path_;
  std::array<char, FLUSH_SIZE + 2 * PIECE_SIZE> pending_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

/// OK, or FAILED once a write has failed; the failure is reported once.
int write_text(TextWriter& writer, std::string_view text);

/// Writes what is pending and closes the file, reporting a failure of either.
int close_text(TextWriter& writer);

}  // namespace pagemigrate
