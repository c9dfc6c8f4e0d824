/*
 * Generates the files of a test site and the random numbers behind them. A page's text runs from a
 * shared pool of markup through PageText, which cuts slices and ends lines, into SizedWriter,
 * which holds the page to its byte budget and passes it to the stream in pieces. Pages and
 * binaries draw from the caller's Random, so adding, dropping or reordering a draw changes the
 * bytes of everything made after it. Write errors are left on the stream and reported once, when
 * the file is closed.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/corpus.h"

namespace pagemigrate::corpus {
namespace {

constexpr std::size_t WRITE_PIECE = 1 << 20;
constexpr std::size_t POOL_SIZE = 1 << 16;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File create_file(const std::filesystem::path& path) { return {std::fopen(path.c_str(), "wb"), &std::fclose}; }

// ferror has to be asked before fclose ends the stream, and fclose can itself fail while flushing,
// so both count. release() keeps the deleter from closing the file a second time.
bool finish_file(File file) {
  const bool written = std::ferror(file.get()) == 0;
  return (std::fclose(file.release()) == 0) && written;
}

// Shift_JIS double-byte text: lead bytes 0x88-0x9F, trail bytes 0x40-0xFC
// without 0x7F, so no CR, LF or 0x1A can appear inside it.
void append_japanese(std::string& out, Random& random, std::size_t pairs) {
  for (std::size_t i = 0; i < pairs; ++i) {
    out += static_cast<char>(0x88 + random.below(0x18));
    // below(0xBC) is at most 0xBB, so trail bytes run from 0x40 to 0xFB. 0x7F is moved to 0x80,
    // which therefore comes up twice as often as the others.
    const auto trail = 0x40 + random.below(0xBC);
    out += static_cast<char>(trail == 0x7F ? 0x80 : trail);
  }
}

// Markup without line ends, markers or body tags: lines are cut from it at
// random, so the page's structure lines are the only ones that match.
std::string make_pool() {
  // A generator of its own with a fixed seed: the pool is the same for every corpus seed, and
  // building it on first use takes no draws from the caller's sequence.
  Random random(0x5EED);
  // Packed by hand: the formatter would give each word a line of its own.
  // clang-format off
  static const char* const words[] = {
      "<TD>",   "</TD>",  "<TR>",     "</TR>", "<A HREF=\"../index.html\">", "</A>",  "<P>",
      "<FONT SIZE=\"2\">", "</FONT>", "<IMG SRC=\"images/photo.jpg\" WIDTH=\"120\">",
      "catalogue", "item", "price", "1,980", "stock", "news", "week", "the", "and", "of", "<B>",
      "</B>", "&nbsp;", "<TABLE BORDER=\"0\">", "</TABLE>", "2004/05/17",
  };
  // clang-format on
  std::string pool;
  pool.reserve(POOL_SIZE + 64);
  while (pool.size() < POOL_SIZE) {
    if (random.chance(30)) {
      append_japanese(pool, random, 2 + random.below(12));
    } else {
      pool += words[random.below(std::size(words))];
    }
    pool += ' ';
  }
  // The last word may overshoot. slice() counts on exactly POOL_SIZE bytes when it picks where to
  // start.
  pool.resize(POOL_SIZE);
  return pool;
}

// One pool for every page: building it costs more than a tiny page.
const std::string& pool() {
  static const std::string text = make_pool();
  return text;
}

// Builds a file of an exact size in bounded memory: text past the budget is
// dropped, and what is held goes out in pieces.
class SizedWriter {
 public:
  SizedWriter(File file, std::size_t size) : file_(std::move(file)), left_(size) { held_.reserve(2 * WRITE_PIECE); }

  std::size_t left() const { return left_; }
  // Raises the budget again after it has run out, which lets write_page append the closing tags to
  // a body cut at any point.
  void extend(std::size_t more) { left_ += more; }

  void add(std::string_view text) {
    if (text.size() > left_) text = text.substr(0, left_);
    held_.append(text);
    left_ -= text.size();
    if (held_.size() >= WRITE_PIECE) spill();
  }

  bool finish() {
    spill();
    return finish_file(std::move(file_));
  }

 private:
  void spill() {
    // The result is not looked at here because a failed write sets the stream's error flag, which
    // finish_file reads.
    std::fwrite(held_.data(), 1, held_.size(), file_.get());
    held_.clear();
  }

  File file_;
  std::size_t left_;
  std::string held_;
};

class PageText {
 public:
  PageText(SizedWriter& out, const PageShape& shape, Random& random)
      : out_(out), endings_(shape.endings), line_length_(shape.line_length), random_(random) {}

  void line(std::string_view text) {
    out_.add(text);
    // Only MIXED pages draw a number per line; for LF and CRLF the condition settles before the
    // call.
    const bool crlf = endings_ == LineEndings::CRLF || (endings_ == LineEndings::MIXED && random_.chance(50));
    out_.add(crlf ? "\r\n" : "\n");
  }

  // The view points into the shared pool, so it stays valid after the call. The length must be
  // below POOL_SIZE, or the bound passed to below() would be zero or wrap around.
  std::string_view slice(std::size_t length) {
    const std::size_t from = random_.below(POOL_SIZE - length);
    return std::string_view(pool()).substr(from, length);
  }

  void content_line() {
    if (line_length_ == 0) return line(slice(random_.log_size(8, 240)));
    // A usual length of 1024 gives lines from 512 bytes up to about 2048. The cap at half the pool
    // keeps long settings within what slice() can cut, and the floor of 1 below keeps log_size
    // from dividing by zero.
    const std::size_t longest = std::min(2 * line_length_, POOL_SIZE / 2);
    line(slice(random_.log_size(std::max<std::size_t>(line_length_ / 2, 1), longest)));
  }

  void long_line() {
    std::size_t length = random_.log_size(12 * 1024, 400 * 1024);
    while (length > 0) {
      // Joined from slices because the line can be longer than the whole pool: 10,000 bytes go out
      // as 4096, 4096 and 1808, and the line end follows only after the last.
      const std::size_t piece = std::min<std::size_t>(length, 4096);
      out_.add(slice(piece));
      length -= piece;
    }
    line("");
  }

 private:
  SizedWriter& out_;
  LineEndings endings_;
  std::size_t line_length_;
  Random& random_;
};

void write_head(PageText& text, bool has_block) {
  text.line("<HTML>");
  text.line("<HEAD>");
  text.line("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">");
  text.line(std::string("<TITLE>").append(text.slice(24)).append("</TITLE>"));
  if (has_block) {
    text.line("<!--PELMAR start-->");
    text.line("<LINK REL=\"stylesheet\" HREF=\"old.css\">");
    text.line("<SCRIPT SRC=\"old-counter.js\"></SCRIPT>");
    text.line("<!--PELMAR end-->");
  }
  text.line("</HEAD>");
  text.line("<BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\">");
}

}  // namespace

std::uint64_t Random::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::size_t Random::log_size(std::size_t low, std::size_t high) {
  // The shift leaves 53 bits, as many as a double holds exactly, so unit lies in [0, 1). With low
  // 8, high 240 and unit 0.5 the result is 8 * sqrt(30), cut to 43.
  const double unit = static_cast<double>(next() >> 11) / static_cast<double>(1ULL << 53);
  const double ratio = static_cast<double>(high) / static_cast<double>(low);
  return static_cast<std::size_t>(static_cast<double>(low) * std::pow(ratio, unit));
}

bool write_page(const std::filesystem::path& path, const PageShape& shape, Random& random) {
  File file = create_file(path);
  if (!file) return false;
  static constexpr std::string_view TAIL = "</BODY>\n</HTML>\n";
  const std::size_t size = std::max(shape.size, MIN_PAGE_SIZE);
  const std::size_t tail = TAIL.size();
  // The tail's 16 bytes are held back from the budget, so a 512-byte page gets 496 bytes of head
  // and body and then its closing tags whole.
  SizedWriter out(std::move(file), size - tail);
  PageText text(out, shape, random);
  write_head(text, shape.has_block);
  // Long lines land at random line positions, spread over the page.
  int long_left = shape.long_lines;
  while (out.left() > 0) {
    // The chance grows as the space shrinks: with 3 long lines to place and 1 MiB left it is 3 in
    // 513 per line, and it becomes certain once 1 + left / 2048 is no more than the lines still
    // due.
    if (long_left > 0 && random.below(1 + out.left() / 2048) < static_cast<std::size_t>(long_left)) {
      text.long_line();
      --long_left;
    } else {
      text.content_line();
    }
  }
  out.extend(tail);
  out.add(TAIL);
  return out.finish();
}

bool write_binary(const std::filesystem::path& path, std::size_t size, Random& random) {
  File file = create_file(path);
  if (!file) return false;
  SizedWriter out(std::move(file), size);
  char word[8];
  while (out.left() > 0) {
    const std::uint64_t bits = random.next();
    std::memcpy(word, &bits, sizeof word);
    // Each draw gives 8 bytes and the budget cuts the last: 700 bytes take 87 whole words and 4
    // bytes of another.
    out.add(std::string_view(word, sizeof word));
  }
  return out.finish();
}

bool write_sparse(const std::filesystem::path& path, std::uint64_t size) {
  File file = create_file(path);
  if (!file) return false;
  // Sets the length on the descriptor without writing any data. If that fails, the File closes
  // itself on return.
  if (::ftruncate(::fileno(file.get()), static_cast<off_t>(size)) != 0) return false;
  return finish_file(std::move(file));
}

bool write_insert(const std::filesystem::path& path) {
  static constexpr std::string_view INSERT =
      "<LINK REL=\"stylesheet\" HREF=\"/common/site.css\">\r\n"
      "<SCRIPT SRC=\"/common/menu.js\"></SCRIPT>\r\n"
      "<META NAME=\"robots\" CONTENT=\"index,follow\">\r\n"
      "<!-- migrated -->\r\n";
  File file = create_file(path);
  if (!file) return false;
  std::fwrite(INSERT.data(), 1, INSERT.size(), file.get());
  return finish_file(std::move(file));
}

}  // namespace pagemigrate::corpus
