// pagemigrate_soak_site <megabytes> <out-folder> [seed]
// Writes <out>/site, a tree of about that many megabytes of pages and other
// files, and <out>/insert.txt. The same seed gives the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// One instance is passed by reference through the whole run, so the bytes depend on the sequence
// of draws: adding, dropping or moving a draw changes what comes after it, even with the same
// seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // The bound must not be zero, as it is the divisor; results run from 0 to bound - 1.
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

std::string text_line(Random& random, std::size_t size) {
  std::string line;
  while (line.size() < size) line += static_cast<char>('a' + random.below(26));
  return line;
}

// A page with a head, a block most of the time, and body lines below it,
// its line ends LF, CR LF or mixed, with stray CRs and lines longer than
// the reader's chunk now and then.
std::string page(Random& random, std::size_t size) {
  // 0 ends lines with LF, 1 with CR LF, and 2 draws afresh at each line end.
  const unsigned endings = static_cast<unsigned>(random.below(3));
  auto end = [&] { return endings == 0 || (endings == 2 && random.chance(50)) ? "\n" : "\r\n"; };
  std::string bytes = std::string("<HTML>") + end() + "<HEAD><TITLE>page</TITLE></HEAD>" + end();
  if (random.chance(85)) {
    bytes += std::string("<!--PELMAR start-->") + end() + "<P>old menu</P>" + end() + "<!--PELMAR end-->" + end();
  }
  // The size is a lower limit: the last line added may pass it, and the closing tag comes on top.
  while (bytes.size() < size) {
    const std::size_t kind = random.below(100);
    // The limits are cumulative, so 10 and 11 give a long line, two in a hundred. A 15 gives the
    // 0x1A line only one time in ten and otherwise falls through to a plain paragraph.
    if (kind < 10)
      bytes += std::string("<BODY BGCOLOR=\"#FFFFFF\">") + end();
    else if (kind < 12)
      bytes += "<P>" + text_line(random, 10239 + random.below(25000)) + "</P>" + end();
    else if (kind < 14)
      bytes += "<P>stray\rCR</P>" + std::string(end());
    else if (kind < 15)
      bytes += std::string(1, '\0') + "<BODY>" + end();
    else if (kind < 16 && random.chance(10))
      bytes += "\x1a<P>after the end of the file</P>" + std::string(end());
    else
      bytes += "<P>" + text_line(random, 20 + random.below(100)) + "</P>" + end();
  }
  return bytes + "</HTML>" + end();
}

std::string binary(Random& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random.next() >> 56);
  return bytes;
}

bool write(const fs::path& path, const std::string& bytes) {
  // Binary mode keeps a text-mode stream on Windows from turning each LF into CR LF, which would
  // spoil the chosen line ends.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The draws in make_site use the literal bounds 4 and 6, which must match the lengths of these two
// arrays.
const char* const PAGE_NAMES[] = {"index.html", "page.htm", "my page.html", "%s&x.htm"};
const char* const OTHER_NAMES[] = {"photo.jpg", "logo.gif", "INDEX.HTM", "notes.txt", "page.Html", "data.bin"};

bool make_site(const fs::path& site, std::size_t total, Random& random) {
  std::size_t written = 0;
  fs::path folder = site;
  for (std::size_t n = 0; written < total; ++n) {
    // Every twelfth file picks a new folder, zero to three levels below the site. A folder may
    // come up again; the number that starts each file name keeps files apart there.
    if (n % 12 == 0) {
      folder = site;
      for (std::size_t depth = random.below(4); depth > 0; --depth) folder /= "dir" + std::to_string(random.below(6));
      // A failure here is not lost: without the folder, the write below fails and ends the run.
      std::error_code ignored;
      fs::create_directories(folder, ignored);
    }
    const bool is_page = random.chance(60);
    const std::size_t size = is_page ? 500 + random.below(200000) : random.below(400000);
    const std::string name =
        std::to_string(n) + "_" + (is_page ? PAGE_NAMES[random.below(4)] : OTHER_NAMES[random.below(6)]);
    if (!write(folder / name, is_page ? page(random, size) : binary(random, size))) return false;
    // Counts the size asked for, not the bytes written, so pages make the tree somewhat larger
    // than the total.
    written += size;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: pagemigrate_soak_site <megabytes> <out-folder> [seed]\n", stderr);
    return 2;
  }
  const fs::path out = argv[2];
  Random random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  std::error_code error;
  // An existing site is refused, so files from two runs never mix.
  if (fs::exists(out / "site", error) || !fs::create_directories(out / "site", error)) {
    std::fprintf(stderr, "cannot make %s\n", (out / "site").c_str());
    return 1;
  }
  // Megabytes to bytes: 3 becomes 3145728. Zero, or text that is no number, leaves the site folder
  // empty.
  const std::size_t total = std::strtoull(argv[1], nullptr, 10) << 20;
  if (!write(out / "insert.txt", "<P>new menu</P>\r\n<P>second\rline</P>\n<BODY>\r\n") ||
      !make_site(out / "site", total, random)) {
    std::fputs("cannot write the site\n", stderr);
    return 1;
  }
  return 0;
}
