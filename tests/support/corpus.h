#pragma once

// Deterministic test sites for the benchmarks and the soak: the same preset
// and seed give the same bytes on every machine, so figures from different
// runs compare like with like and a failing soak can be made again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pagemigrate::corpus {

/// splitmix64: tiny, fast and the same everywhere, unlike std's engines'
/// distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  /// A number in [0, bound).
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
  /// A size spread evenly on a log scale between low and high.
  std::size_t log_size(std::size_t low, std::size_t high);
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

enum class LineEndings { LF, CRLF, MIXED };

struct PageShape {
  std::size_t size = 0;
  LineEndings endings = LineEndings::LF;
  bool has_block = true;
  /// How many lines far longer than the reader's chunk the page holds.
  int long_lines = 0;
  /// The usual length of a body line; 0 for short lines of varied length.
  std::size_t line_length = 0;
};

/// Below this a page's head and block would not fit, and a page cut inside
/// its block would stop the migration.
inline constexpr std::size_t MIN_PAGE_SIZE = 512;

/// Writes a page of exactly shape.size bytes (at least MIN_PAGE_SIZE),
/// streaming it in pieces of bounded size.
bool write_page(const std::filesystem::path& path, const PageShape& shape, Random& random);

/// A picture or other non-page file: random bytes, every value possible.
bool write_binary(const std::filesystem::path& path, std::size_t size, Random& random);

/// A file of size bytes with nothing allocated: a hole from end to end.
bool write_sparse(const std::filesystem::path& path, std::uint64_t size);

/// The insert file every preset uses: a few CR LF lines of head markup.
bool write_insert(const std::filesystem::path& path);

enum class Preset { MIXED, SMALL, TINY, HUGE, DEEP, WIDE, BIGPAGE, SPARSE };

bool parse_preset(std::string_view name, Preset& preset);

/// Creates out/site and out/insert.txt; out must not hold a site already.
bool make_corpus(Preset preset, const std::filesystem::path& out, std::uint64_t seed);

}  // namespace pagemigrate::corpus
