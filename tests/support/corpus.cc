#include "tests/support/corpus.h"

#include <cstdio>
#include <system_error>
#include <vector>

namespace pagemigrate::corpus {
namespace {

namespace fs = std::filesystem;

struct SiteShape {
  std::size_t total_bytes;
  std::size_t folders;
};

std::string numbered(const char* stem, std::size_t n, const char* extension) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%05zu%s", stem, n, extension);
  return name;
}

LineEndings pick_endings(Random& random) {
  const std::size_t roll = random.below(100);
  return roll < 45 ? LineEndings::CRLF : roll < 90 ? LineEndings::LF : LineEndings::MIXED;
}

// Folders a few levels deep, each hung under a folder made before it.
std::vector<fs::path> make_folders(const fs::path& site, std::size_t count, Random& random) {
  std::vector<fs::path> folders = {site};
  std::vector<int> depth = {0};
  for (std::size_t n = 0; n < count; ++n) {
    std::size_t parent = random.below(folders.size());
    while (depth[parent] >= 4) parent = random.below(folders.size());
    folders.push_back(folders[parent] / numbered("dir", n, ""));
    depth.push_back(depth[parent] + 1);
    fs::create_directory(folders.back());
  }
  return folders;
}

bool write_mixed_page(const fs::path& folder, std::size_t n, const SiteShape& site, Random& random, std::size_t& size) {
  PageShape shape;
  size = random.log_size(2 * 1024, 512 * 1024);
  // Logs and catalogues exported as HTML: rare, and far larger.
  if (random.below(300) == 0) size = std::min(random.log_size(2 << 20, 8 << 20), site.total_bytes / 10);
  shape.size = size;
  shape.endings = pick_endings(random);
  shape.has_block = random.chance(85);
  shape.long_lines = random.chance(10) ? 1 + static_cast<int>(random.below(3)) : 0;
  return write_page(folder / numbered("page", n, random.chance(60) ? ".htm" : ".html"), shape, random);
}

bool write_other_file(const fs::path& folder, std::size_t n, Random& random, std::size_t& size) {
  static const char* const pictures[] = {".jpg", ".gif"};
  // Upper-case ".HTM" is not a page: it is copied, not converted.
  static const char* const others[] = {".css", ".txt", ".TXT", ".HTM"};
  if (random.chance(78)) {
    size = random.log_size(4 * 1024, 512 * 1024);
    return write_binary(folder / numbered("img", n, pictures[random.below(2)]), size, random);
  }
  size = random.log_size(500, 20 * 1024);
  return write_binary(folder / numbered("file", n, others[random.below(4)]), size, random);
}

bool make_mixed(const fs::path& site_folder, const SiteShape& site, Random& random) {
  const std::vector<fs::path> folders = make_folders(site_folder, site.folders, random);
  std::size_t total = 0;
  for (std::size_t n = 0; total < site.total_bytes; ++n) {
    const fs::path& folder = folders[random.below(folders.size())];
    std::size_t size = 0;
    const bool written =
        random.chance(55) ? write_mixed_page(folder, n, site, random, size) : write_other_file(folder, n, random, size);
    if (!written) return false;
    total += size;
  }
  return true;
}

// 100,000 files in 2,000 leaf folders five levels down, 50 in each.
bool make_tiny(const fs::path& site, Random& random) {
  constexpr std::size_t FANOUT[] = {5, 5, 5, 4, 4};
  constexpr std::size_t FILES_PER_LEAF = 50;
  std::size_t n = 0;
  for (std::size_t leaf = 0; leaf < 2000; ++leaf) {
    fs::path folder = site;
    std::size_t rest = leaf;
    for (const std::size_t fan : FANOUT) {
      folder /= numbered("d", rest % fan, "");
      rest /= fan;
    }
    fs::create_directories(folder);
    for (std::size_t i = 0; i < FILES_PER_LEAF; ++i, ++n) {
      bool written = false;
      if (random.chance(60)) {
        const PageShape shape{random.log_size(MIN_PAGE_SIZE, 1500), pick_endings(random), random.chance(85), 0};
        written = write_page(folder / numbered("p", n, ".htm"), shape, random);
      } else {
        written = write_binary(folder / numbered("f", n, ".gif"), random.log_size(50, 1500), random);
      }
      if (!written) return false;
    }
  }
  return true;
}

bool make_huge(const fs::path& site, Random& random) {
  const PageShape shape{std::size_t{1} << 30, LineEndings::CRLF, true, 128};
  return write_page(site / "catalogue.htm", shape, random);
}

}  // namespace

bool parse_preset(std::string_view name, Preset& preset) {
  if (name == "mixed") preset = Preset::MIXED;
  else if (name == "small") preset = Preset::SMALL;
  else if (name == "tiny") preset = Preset::TINY;
  else if (name == "huge") preset = Preset::HUGE;
  else return false;
  return true;
}

bool make_corpus(Preset preset, const fs::path& out, std::uint64_t seed) {
  const fs::path site = out / "site";
  std::error_code error;
  if (fs::exists(site, error) || !fs::create_directories(site, error)) return false;
  if (!write_insert(out / "insert.txt")) return false;
  Random random(seed);
  switch (preset) {
    case Preset::MIXED:
      return make_mixed(site, {100u << 20, 70}, random);
    case Preset::SMALL:
      return make_mixed(site, {5u << 20, 8}, random);
    case Preset::TINY:
      return make_tiny(site, random);
    case Preset::HUGE:
      return make_huge(site, random);
  }
  return false;
}

}  // namespace pagemigrate::corpus
