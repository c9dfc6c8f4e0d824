// Bytes per second through convert_page on pages held in the page cache,
// beside a plain read-and-write copy of the same page: the floor for any
// conversion that has to pass every byte through user space.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert_page.h"
#include "tests/support/corpus.h"

namespace {

namespace fs = std::filesystem;
using pagemigrate::corpus::LineEndings;
using pagemigrate::corpus::PageShape;

// 16 << 20 is 16 * 1,048,576, so each page is asked for at 16,777,216 bytes (16 MiB).
constexpr std::size_t PAGE_SIZE = 16 << 20;
constexpr std::int32_t SKIP_RECORD_COUNT = 2;

struct PageKind {
  // Goes after the slash in the registered names, as in "convert_page/block/short_lines" beside
  // "userspace_copy/block/short_lines", so the two results for one page can be paired.
  const char* name;
  PageShape shape;
};

// Long-line pages hold nothing but lines of 12 KiB to 400 KiB.
const PageKind KINDS[] = {
    {"block/short_lines", {PAGE_SIZE, LineEndings::CRLF, true, 0}},
    {"no_block/short_lines", {PAGE_SIZE, LineEndings::CRLF, false, 0}},
    {"block/short_lf_lines", {PAGE_SIZE, LineEndings::LF, true, 0}},
    {"block/long_lines", {PAGE_SIZE, LineEndings::CRLF, true, 1000}},
    {"no_block/long_lines", {PAGE_SIZE, LineEndings::LF, false, 1000}},
};

// The tool reports each page on standard output; that would mix with the
// benchmark's own report, so it goes to /dev/null while the loop runs.
class SilentStdout {
 public:
  // The initializer duplicates the real standard output before the body replaces it. Text already
  // buffered is flushed first, or it would end up in /dev/null.
  SilentStdout() : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~SilentStdout() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  // A copy would close the same saved descriptor a second time.
  SilentStdout(const SilentStdout&) = delete;
  SilentStdout& operator=(const SilentStdout&) = delete;

 private:
  int saved_;
};

// Every iteration passes the whole page.
void count_bytes(benchmark::State& state, const fs::path& page) {
  // Ten iterations over a page of 16,777,216 bytes give 167,772,160. The size is read from the
  // file itself, not taken from PAGE_SIZE.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(page)));
}

void convert(benchmark::State& state, const fs::path& page, const fs::path& insert, const fs::path& out) {
  SilentStdout silent;
  for (auto _ : state) {
    // Any result but 0 counts as failure. SkipWithError marks the run but does not leave the loop,
    // hence the break.
    if (pagemigrate::convert_page(page, out, insert, SKIP_RECORD_COUNT) != 0) {
      state.SkipWithError("convert_page failed");
      break;
    }
  }
  count_bytes(state, page);
}

bool copy_once(const fs::path& page, const fs::path& out, std::vector<char>& buffer) {
  const int from = ::open(page.c_str(), O_RDONLY);
  const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  bool copied = from >= 0 && to >= 0;
  // got starts at 1 just to enter the loop. At the end of the page read returns 0, the empty write
  // matches it, and the loop stops with copied still true. A failed read skips the write, and a
  // short write counts as failure.
  for (ssize_t got = 1; copied && got > 0;) {
    got = ::read(from, buffer.data(), buffer.size());
    copied = got >= 0 && ::write(to, buffer.data(), static_cast<std::size_t>(got)) == got;
  }
  // Closing the output can report a write error that came late, so its result counts; the input
  // was just read.
  if (to >= 0 && ::close(to) != 0) copied = false;
  if (from >= 0) ::close(from);
  return copied;
}

void userspace_copy(benchmark::State& state, const fs::path& page, const fs::path& out) {
  // Allocated once outside the loop, so its cost is not timed.
  std::vector<char> buffer(128 * 1024);
  for (auto _ : state) {
    if (!copy_once(page, out, buffer)) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  count_bytes(state, page);
}

fs::path make_work_folder() {
  // mkdtemp overwrites the six X's in place, so it needs a writable string.
  std::string name = (fs::temp_directory_path() / "pagemigrate-convert-bench-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr)
    throw fs::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const fs::path work = make_work_folder();
  const fs::path insert = work / "insert.txt";
  const fs::path out = work / "out.htm";
  pagemigrate::corpus::write_insert(insert);
  pagemigrate::corpus::Random random(1);
  int page_number = 0;
  for (const PageKind& kind : KINDS) {
    const fs::path page = work / ("page" + std::to_string(page_number++) + ".htm");
    if (!pagemigrate::corpus::write_page(page, kind.shape, random)) {
      std::fprintf(stderr, "cannot write %s\n", page.c_str());
      return 1;
    }
    // Wall time is used, so time spent waiting in the kernel counts too.
    benchmark::RegisterBenchmark((std::string("convert_page/") + kind.name).c_str(), convert, page, insert, out)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("userspace_copy/") + kind.name).c_str(), userspace_copy, page, out)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  // Every page has been written by now, which leaves them in the page cache for the reads.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(work);
  return 0;
}
