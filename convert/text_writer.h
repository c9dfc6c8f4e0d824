#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/report.h"
#include "common/status.h"
#include "platform/platform.h"

namespace pagemigrate {

/// A text file written in large blocks, its text taken as it is: a reader's
/// text already has its lines ending in CR LF. Nothing is added at the end:
/// no end-of-file byte, no line break.
class TextWriter {
 public:
  // Public for the tests that put bytes on the blocks' edges.
  static constexpr std::size_t FLUSH_SIZE = 128 * 1024;

  /// A write failure goes into report, or is printed at once when there is
  /// none. Every block written first asks control whether to go on, and is
  /// counted into its sink.
  TextWriter(const std::string& path, const platform::WorkControl& control, Report* report = nullptr);
  /// A file made by create() is flushed as far as it can be, a failure there
  /// not reported; one made by create_new() is left unnamed, so nothing of it
  /// stays. Only a run that has already failed leaves a writer unclosed.
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// Created, or emptied if present; a new file gets the permission bits of
  /// the one it is made from.
  platform::Result create(const platform::InputFile& made_from);
  /// A new file that gets its name at close_text (or keep_text), once it is
  /// whole; a name already taken by then is refused there.
  platform::Result create_new(const platform::InputFile& made_from,
                              platform::Durability durability = platform::Durability::ORDINARY);
  /// Makes the file at path rather than at the path its messages name: a
  /// file written to take another's place later.
  void make_at(const std::string& path) { made_at_ = path; }
  /// Writes nothing and only counts the bytes, in place of creating a file.
  void count_only() { counting_ = true; }
  /// Writes nothing: the text is compared with what file holds from where
  /// it is read on, and *differs set once a byte differs, the file ends
  /// first, or, at the close, the file holds more.
  void compare_with(platform::InputFile& file, bool* differs) {
    counting_ = true;
    compared_ = &file;
    differs_ = differs;
  }
  /// What the file would hold, as far as the text has come.
  std::uint64_t bytes_counted() const { return counted_ + used_; }

 private:
  friend int write_text(TextWriter& writer, std::string_view text);
  friend int close_text(TextWriter& writer);
  friend bool keep_text(TextWriter& writer);
  friend void discard_text(TextWriter& writer);

  int flush();
  platform::Result put(const char* bytes, std::size_t size);
  int write_past_pending(std::string_view text);
  int report_failure(platform::Fault why);
  int write_failed(const platform::Result& written);
  const std::string& made_at() const { return made_at_.empty() ? path_ : made_at_; }

  platform::OutputFile file_;
  std::string path_;
  std::string made_at_;  // where the file is made, when not at path_
  const platform::WorkControl& control_;
  Report* report_;
  std::array<char, FLUSH_SIZE> pending_;
  std::size_t used_ = 0;
  // What stopped the writing: FAILED or INTERRUPTED; OK while it goes on.
  int stopped_ = OK;
  bool counting_ = false;
  bool in_place_ = false;  // made by create(): the name shows it all along
  std::uint64_t counted_ = 0;
  platform::InputFile* compared_ = nullptr;
  bool* differs_ = nullptr;
};

/// OK; FAILED once a write has failed, the failure reported once; or
/// INTERRUPTED once a stop was asked for, which ends the writing too. Short
/// text, the usual case, only joins the pending block.
inline int write_text(TextWriter& writer, std::string_view text) {
  const bool fits = text.size() <= TextWriter::FLUSH_SIZE && writer.used_ <= TextWriter::FLUSH_SIZE - text.size();
  if (writer.stopped_ != OK || !fits) return writer.write_past_pending(text);
  std::memcpy(writer.pending_.data() + writer.used_, text.data(), text.size());
  writer.used_ += text.size();
  return OK;
}

/// Writes what is pending and closes the file, which then gets its name,
/// reporting a failure of any of them: a name already taken with the
/// output-open message.
int close_text(TextWriter& writer);

/// For a page that failed, left as far as it was written: what is pending is
/// written if it can be, and the file gets its name. Nothing is reported.
/// Whether the file is there under its name now.
bool keep_text(TextWriter& writer);

/// Closes the file unfinished and leaves nothing of it.
void discard_text(TextWriter& writer);

}  // namespace pagemigrate
