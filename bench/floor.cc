// pagemigrate_bench_floor [-j N] SOURCE DESTINATION INSERT COUNT
// The tool's own work on every file, on N threads with nothing between
// them: the tree listed whole, every folder made, then each page converted
// and each other file copied by whichever thread comes for it next. No walk
// order, no log, nothing to take back: what a run would cost if keeping
// those were free.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstddef>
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
#include "driver/cli/job_count.h"
#include "driver/walk/page_name.h"
#include "platform/platform.h"

namespace {

using namespace pagemigrate;

// A path below the top folder, in Tree::text.
struct Name {
  std::size_t start = 0;
  std::size_t length = 0;
};

struct File {
  Name path;
  bool page = false;
};

// One folder's files, side by side in Tree::files.
struct Run {
  std::size_t next = 0;
  std::size_t end = 0;
};

// Every path below the top is kept once, packed: two whole paths for each
// file took 50 MiB on a tree of 100,000 files, over ten times the tool's.
struct Tree {
  std::string text;
  std::vector<Name> folders;  // each after the folder it is in
  std::vector<File> files;
  std::vector<Run> runs;

  std::string_view path(Name name) const { return std::string_view(text).substr(name.start, name.length); }

  Name add(const std::string& folder, std::string_view name) {
    const Name added{text.size(), folder.empty() ? name.size() : folder.size() + 1 + name.size()};
    if (!folder.empty()) text.append(folder).append("/");
    text.append(name);
    return added;
  }
};

std::string joined(const std::string& top, std::string_view below) {
  std::string path = top;
  if (!below.empty()) path.append("/").append(below);
  return path;
}

// Links are followed, as the tool follows them; a folder's names are had
// before its subfolders are listed, so only one listing is open at a time.
// Its files are taken in name order, as the tool takes them.
bool list_tree(const std::string& top, const std::string& below, Tree& tree) {
  const std::string folder = joined(top, below);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    std::fprintf(stderr, "pagemigrate_bench_floor: cannot list %s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  const std::size_t first_subfolder = tree.folders.size();
  const std::size_t first_file = tree.files.size();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      is_folder = ::stat((folder + "/").append(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    const Name path = tree.add(below, name);
    if (is_folder) {
      tree.folders.push_back(path);
    } else {
      tree.files.push_back({path, is_page_name(name)});
    }
  }
  ::closedir(listing);
  std::sort(tree.files.begin() + static_cast<std::ptrdiff_t>(first_file), tree.files.end(),
            [&tree](const File& a, const File& b) { return tree.path(a.path) < tree.path(b.path); });
  if (tree.files.size() > first_file) tree.runs.push_back({first_file, tree.files.size()});
  const std::size_t last_subfolder = tree.folders.size();
  for (std::size_t n = first_subfolder; n < last_subfolder; ++n) {
    if (!list_tree(top, std::string(tree.path(tree.folders[n])), tree)) return false;
  }
  return true;
}

// A file from each folder in turn: threads that take neighbouring files then
// write into different folders, as the tool's workers do, and do not queue
// for one folder's lock in the kernel. One thread queues for nothing, and a
// folder's files one after another were up to a quarter faster for it.
void deal_out(Tree& tree) {
  std::vector<File> dealt;
  dealt.reserve(tree.files.size());
  std::vector<Run>& runs = tree.runs;
  while (!runs.empty()) {
    std::size_t kept = 0;
    for (Run& run : runs) {
      dealt.push_back(tree.files[run.next++]);
      if (run.next < run.end) runs[kept++] = run;
    }
    runs.resize(kept);
  }
  tree.files = std::move(dealt);
}

struct Work {
  const Tree& tree;
  const std::string& source;
  const std::string& destination;
  const std::string& insert;
  std::int32_t count;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
};

void do_files(Work& work) {
  Report report;
  std::string from;
  std::string to;
  for (;;) {
    const std::size_t n = work.next.fetch_add(1, std::memory_order_relaxed);
    if (n >= work.tree.files.size()) return;
    const File& file = work.tree.files[n];
    const std::string_view path = work.tree.path(file.path);
    from.assign(work.source).append("/").append(path);
    to.assign(work.destination).append("/").append(path);
    bool done = false;
    if (file.page) {
      const PageJob job{from, to, work.insert, work.count};
      done = convert_page(job, report).status == OK;
    } else {
      done = static_cast<bool>(platform::copy_file(from, to));
      if (!done) std::fprintf(stderr, "pagemigrate_bench_floor: cannot copy %s\n", from.c_str());
    }
    if (!done) {
      for (const ReportLine& line : report.lines) std::fputs(format_line(line).c_str(), stderr);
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
  if (!list_tree(source, "", tree)) return 1;
  if (jobs > 1) deal_out(tree);
  for (const Name folder : tree.folders) {
    const std::string made = joined(destination, tree.path(folder));
    if (!platform::create_private_folder(made)) {
      std::fprintf(stderr, "pagemigrate_bench_floor: cannot make %s\n", made.c_str());
      return 1;
    }
  }

  Work work{tree, source, destination, insert, count};
  {
    std::vector<std::jthread> threads;
    for (unsigned n = 0; n < jobs; ++n) threads.emplace_back(do_files, std::ref(work));
  }

  // The bits the tool gives a folder once its files are in.
  for (const Name folder : tree.folders) {
    const std::string made = joined(destination, tree.path(folder));
    if (!platform::copy_permission_bits(joined(source, tree.path(folder)), made)) {
      std::fprintf(stderr, "pagemigrate_bench_floor: cannot give %s its bits\n", made.c_str());
      return 1;
    }
  }
  return work.failed ? 1 : 0;
}
