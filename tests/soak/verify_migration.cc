// pagemigrate_soak_verify <site> <insert-file> <count> <destination>
// Checks every file of a migrated tree on its own terms: each copy has the
// size and checksum of its source, each page is byte for byte what the
// in-memory reference makes of its source, and the destination holds
// nothing else.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/files.h"
#include "tests/support/reference_conversion.h"

namespace {

namespace fs = std::filesystem;
using pagemigrate::reference::Outcome;
using pagemigrate::testing::read_file;

struct Sum {
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  std::uintmax_t size = 0;
  // Equal only when hash and size both match.
  bool operator==(const Sum&) const = default;
};

Sum checksum(const fs::path& path) {
  Sum sum;
  std::ifstream in(path, std::ios::binary);
  char block[1 << 16];
  // The last read falls short and fails, yet gcount still tells how many bytes came, so the tail
  // is hashed too. A file of 65,537 bytes gives 65,536, then 1, then 0, which ends the loop.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      // Without the cast a byte from 0x80 up would be sign-extended where char is signed, and
      // would flip the high bits of the hash as well.
      sum.hash = (sum.hash ^ static_cast<unsigned char>(block[i])) * 0x100000001b3ULL;
    }
    sum.size += static_cast<std::uintmax_t>(in.gcount());
  }
  return sum;
}

// The match is case-sensitive, so a file named a.HTM is held to the rule for copies and must equal
// its source.
bool is_page(const std::string& name) { return name.ends_with(".htm") || name.ends_with(".html"); }

struct Tally {
  std::size_t folders = 0, copies = 0, pages = 0, faults = 0;
  std::uintmax_t bytes = 0;
};

// Counts the fault and lets the walk go on, so one run can report many and main takes the exit
// status from the count.
void fault(Tally& tally, const fs::path& path, const char* what) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), what);
  ++tally.faults;
}

void check_file(const fs::path& source, const fs::path& target, const std::string& insert, std::int32_t count,
                Tally& tally) {
  if (!fs::is_regular_file(target)) return fault(tally, target, "missing");
  tally.bytes += fs::file_size(source);
  if (!is_page(source.filename().string())) {
    ++tally.copies;
    if (!(checksum(source) == checksum(target))) fault(tally, target, "differs from its source");
    return;
  }
  ++tally.pages;
  const auto wanted = pagemigrate::reference::convert(read_file(source), insert, count);
  // Only these two outcomes leave a page to compare. Any other is reported against the source, and
  // the target's bytes are not read.
  if (wanted.outcome != Outcome::CONVERTED && wanted.outcome != Outcome::NOT_CONVERTED) {
    return fault(tally, source, "is a page the run should have stopped at");
  }
  if (read_file(target) != wanted.output) fault(tally, target, "is not the page's conversion");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: pagemigrate_soak_verify <site> <insert-file> <count> <destination>\n", stderr);
    return 2;
  }
  const fs::path site = argv[1];
  const fs::path destination = argv[4];
  const std::string insert = read_file(argv[2]);
  const auto count = static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 10));
  Tally tally;
  // Paths relative to the site, so that both trees share keys: site/a/b.htm is kept as a/b.htm and
  // sought at destination/a/b.htm. The walk of the destination needs the set complete.
  std::set<fs::path> expected;
  for (const auto& entry : fs::recursive_directory_iterator(site, fs::directory_options::follow_directory_symlink)) {
    const fs::path relative = fs::relative(entry.path(), site);
    expected.insert(relative);
    if (entry.is_directory()) {
      ++tally.folders;
      if (!fs::is_directory(destination / relative)) fault(tally, destination / relative, "missing folder");
    } else {
      check_file(entry.path(), destination / relative, insert, count, tally);
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(destination)) {
    if (!expected.contains(fs::relative(entry.path(), destination))) fault(tally, entry.path(), "has no source");
  }
  std::printf("%zu folders, %zu copies, %zu pages, %ju source bytes checked: %zu faults\n", tally.folders, tally.copies,
              tally.pages, tally.bytes, tally.faults);
  return tally.faults == 0 ? 0 : 1;
}
