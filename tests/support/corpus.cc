#include "tests/support/corpus.h"

#include <cstdio>
#include <iterator>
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

// Folders up to deepest levels below the site, each hung under a folder
// made before it.
std::vector<fs::path> make_folders(const fs::path& site, std::size_t count, int deepest, Random& random) {
  std::vector<fs::path> folders = {site};
  std::vector<int> depth = {0};
  for (std::size_t n = 0; n < count; ++n) {
    std::size_t parent = random.below(folders.size());
    while (depth[parent] >= deepest) parent = random.below(folders.size());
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
  const std::vector<fs::path> folders = make_folders(site_folder, site.folders, 4, random);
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

// A page of 512 B-4 KiB, or a file of 40 B-4 KiB that is no page: a page
// cut short inside its block would stop the run.
bool write_small_file(const fs::path& folder, std::size_t n, Random& random) {
  if (random.chance(60)) {
    const PageShape shape{random.log_size(MIN_PAGE_SIZE, 4096), pick_endings(random), random.chance(85), 0};
    const char* const extension = random.chance(70) ? ".htm" : ".html";
    return write_page(folder / numbered("p", n, extension), shape, random);
  }
  static const char* const others[] = {".gif", ".jpg", ".css", ".txt"};
  const char* const extension = others[random.below(std::size(others))];
  const std::size_t size = random.log_size(40, 4096);
  return write_binary(folder / numbered("f", n, extension), size, random);
}

// 100,000 small files strewn over 2,900 folders up to nine levels below the
// site: the walk goes down and back up all the time.
bool make_deep(const fs::path& site, Random& random) {
  const std::vector<fs::path> folders = make_folders(site, 2900, 9, random);
  for (std::size_t n = 0; n < 100'000; ++n) {
    if (!write_small_file(folders[random.below(folders.size())], n, random)) return false;
  }
  return true;
}

// 100,000 small files in four folders: every file made in one waits for
// that folder's lock.
bool make_wide(const fs::path& site, Random& random) {
  std::size_t n = 0;
  for (std::size_t f = 0; f < 4; ++f) {
    const fs::path folder = site / numbered("wide", f, "");
    fs::create_directory(folder);
    for (std::size_t i = 0; i < 25'000; ++i, ++n) {
      if (!write_small_file(folder, n, random)) return false;
    }
  }
  return true;
}

// Two files of 125 MiB that sort first, a page with a block and a body line
// every kilobyte or so and a file of random bytes, then 20,000 small ones:
// the small files go past while the big ones hold a job each.
bool make_bigpage(const fs::path& site, Random& random) {
  constexpr std::size_t BIG = std::size_t{125} << 20;
  const PageShape page{BIG, LineEndings::LF, true, 0, 1024};
  if (!write_page(site / "catalogue.htm", page, random) || !write_binary(site / "archive.zip", BIG, random)) {
    return false;
  }
  const std::vector<fs::path> folders = make_folders(site, 20, 2, random);
  for (std::size_t n = 0; n < 20'000; ++n) {
    if (!write_small_file(folders[random.below(folders.size())], n, random)) return false;
  }
  return true;
}

// A file of 1 GiB with nothing allocated, beside a page and two small files.
bool make_sparse(const fs::path& site, Random& random) {
  const PageShape page{8 * 1024, LineEndings::CRLF, true, 0};
  return write_sparse(site / "disk.img", std::uint64_t{1} << 30) && write_page(site / "index.htm", page, random) &&
         write_binary(site / "logo.gif", 3000, random) && write_binary(site / "notes.txt", 700, random);
}

}  // namespace

bool parse_preset(std::string_view name, Preset& preset) {
  if (name == "mixed") preset = Preset::MIXED;
  else if (name == "small") preset = Preset::SMALL;
  else if (name == "tiny") preset = Preset::TINY;
  else if (name == "huge") preset = Preset::HUGE;
  else if (name == "deep") preset = Preset::DEEP;
  else if (name == "wide") preset = Preset::WIDE;
  else if (name == "bigpage") preset = Preset::BIGPAGE;
  else if (name == "sparse") preset = Preset::SPARSE;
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
    case Preset::DEEP:
      return make_deep(site, random);
    case Preset::WIDE:
      return make_wide(site, random);
    case Preset::BIGPAGE:
      return make_bigpage(site, random);
    case Preset::SPARSE:
      return make_sparse(site, random);
  }
  return false;
}

}  // namespace pagemigrate::corpus
