// pagemigrate_bench_copy SOURCE DESTINATION
// Mirrors a tree in one process with plain read and write calls, every byte
// passing through user space: the floor for any tool that rewrites files.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t BUFFER_SIZE = 128 * 1024;

// A write may take only part of what it is given, so the loop moves on by what was taken: of
// 131072 bytes, after 100000 go out, the next call offers 31072.
bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    // The signal came before any byte was taken, so the same range is offered again.
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool copy_file(const std::string& from_path, const std::string& to_path, mode_t mode, std::vector<char>& buffer) {
  const int from = ::open(from_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  // O_EXCL refuses a name that already exists, so no earlier file is overwritten. The umask still
  // narrows mode.
  const int to = ::open(to_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  bool copied = to >= 0;
  while (copied) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    copied = write_all(to, buffer.data(), static_cast<std::size_t>(got));
  }
  // Some file systems report a failed write only at close, so its result counts towards success.
  if (to >= 0 && ::close(to) != 0) copied = false;
  ::close(from);
  return copied;
}

// The destination folder must exist already; subfolders are made just before the call descends
// into them. One buffer serves the whole tree, since each file is finished before the next starts.
bool copy_tree(const std::string& source, const std::string& destination, std::vector<char>& buffer) {
  DIR* folder = ::opendir(source.c_str());
  if (folder == nullptr) return false;
  bool copied = true;
  while (copied) {
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string from = source + "/" + name;
    const std::string to = destination + "/" + name;
    struct stat info {};
    // stat follows symbolic links, so a link is copied as what it points to.
    if (::stat(from.c_str(), &info) != 0) {
      copied = false;
    } else if (S_ISDIR(info.st_mode)) {
      copied = ::mkdir(to.c_str(), 0777) == 0 && copy_tree(from, to, buffer);
    } else {
      copied = copy_file(from, to, info.st_mode & 0777, buffer);
    }
    // Each enclosing call sees the failure too, so a file two folders down prints three lines,
    // innermost path first.
    if (!copied) std::fprintf(stderr, "pagemigrate_bench_copy: cannot copy %s\n", from.c_str());
  }
  ::closedir(folder);
  return copied;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: pagemigrate_bench_copy SOURCE DESTINATION\n", stderr);
    return 2;
  }
  std::vector<char> buffer(BUFFER_SIZE);
  return copy_tree(argv[1], argv[2], buffer) ? 0 : 1;
}
