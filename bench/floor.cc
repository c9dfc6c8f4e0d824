// pagemigrate_bench_floor [-j N] SOURCE DESTINATION INSERT COUNT
// The tool's own work on every file, on N threads with nothing between
// them: the tree listed whole, every folder made, then each page converted
// and each other file copied by whichever thread comes for it next. No walk
// order, no log, nothing to take back: what a run would cost if keeping
// those were free.

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/report.h"
#include "common/status.h"
#include "convert/convert_page.h"
#include "driver/job_count.h"
#include "driver/page_name.h"
#include "platform/platform.h"

namespace {

using namespace pagemigrate;

struct Folder {
  std::string source;
  std::string destination;
};

struct File {
  std::string source;
  std::string destination;
  bool page = false;
};

struct Tree {
  std::vector<Folder> folders;  // every folder after the one it is in
  std::vector<File> files;
};

// Links are followed, as the tool follows them; the names of one folder are
// had before its subfolders are listed, so only one listing is open at once.
bool list_tree(const std::string& source, const std::string& destination, Tree& tree) {
  DIR* listing = ::opendir(source.c_str());
  if (listing == nullptr) {
    std::fprintf(stderr, "pagemigrate_bench_floor: cannot list %s: %s\n", source.c_str(), std::strerror(errno));
    return false;
  }
  const std::size_t first_subfolder = tree.folders.size();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string from = source + "/" + entry->d_name;
    std::string to = destination + "/" + entry->d_name;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      is_folder = ::stat(from.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    if (is_folder) {
      tree.folders.push_back({std::move(from), std::move(to)});
    } else {
      tree.files.push_back({std::move(from), std::move(to), is_page_name(name)});
    }
  }
  ::closedir(listing);
  const std::size_t last_subfolder = tree.folders.size();
  for (std::size_t n = first_subfolder; n < last_subfolder; ++n) {
    // Copies: the vector may move while the subfolder is listed.
    const Folder folder = tree.folders[n];
    if (!list_tree(folder.source, folder.destination, tree)) return false;
  }
  return true;
}

struct Work {
  const Tree& tree;
  const std::string& insert;
  std::int32_t count;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
};

void do_files(Work& work) {
  Report report;
  for (;;) {
    const std::size_t n = work.next.fetch_add(1, std::memory_order_relaxed);
    if (n >= work.tree.files.size()) return;
    const File& file = work.tree.files[n];
    bool done = false;
    if (file.page) {
      const PageJob job{file.source, file.destination, work.insert, work.count};
      done = convert_page(job, report).status == OK;
    } else {
      done = static_cast<bool>(platform::copy_file(file.source, file.destination));
      if (!done) std::fprintf(stderr, "pagemigrate_bench_floor: cannot copy %s\n", file.source.c_str());
    }
    if (!done) {
      for (const std::string& line : report.lines) std::fputs(line.c_str(), stderr);
      work.failed = true;
    }
    report.lines.clear();
  }
}

template <typename Number>
bool read_number(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc{} && end == text.data() + text.size();
}

int usage() {
  std::fputs("usage: pagemigrate_bench_floor [-j N] SOURCE DESTINATION INSERT COUNT\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  unsigned jobs = default_job_count();
  if (words.size() >= 2 && words[0] == "-j") {
    if (!read_number(words[1], jobs) || jobs == 0) return usage();
    words.erase(words.begin(), words.begin() + 2);
  }
  std::int32_t count = 0;
  if (words.size() != 4 || !read_number(words[3], count)) return usage();
  const std::string& source = words[0];
  const std::string& destination = words[1];
  const std::string& insert = words[2];

  Tree tree;
  if (!list_tree(source, destination, tree)) return 1;
  for (const Folder& folder : tree.folders) {
    if (!platform::create_private_folder(folder.destination)) {
      std::fprintf(stderr, "pagemigrate_bench_floor: cannot make %s\n", folder.destination.c_str());
      return 1;
    }
  }

  Work work{tree, insert, count};
  {
    std::vector<std::jthread> threads;
    for (unsigned n = 0; n < jobs; ++n) threads.emplace_back(do_files, std::ref(work));
  }

  // The bits the tool gives a folder once its files are in.
  for (const Folder& folder : tree.folders) {
    if (!platform::copy_permission_bits(folder.source, folder.destination)) {
      std::fprintf(stderr, "pagemigrate_bench_floor: cannot give %s its bits\n", folder.destination.c_str());
      return 1;
    }
  }
  return work.failed ? 1 : 0;
}
