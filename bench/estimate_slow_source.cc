// Preloaded into the tool (LD_PRELOAD) to make the source folder behave like
// a slow share, and to count what the tool has read of it:
//
//   PAGEMIGRATE_SLOW_SOURCE             the source folder; only regular files
//                                       under it are slowed and counted
//   PAGEMIGRATE_SLOW_OPEN_US            microseconds slept after each open of
//                                       such a file (each opener sleeps on
//                                       its own, as requests to a share wait
//                                       side by side)
//   PAGEMIGRATE_SLOW_BYTES_PER_SECOND   the share's bandwidth, for all readers
//                                       together: a read waits for its turn
//                                       on one clock that every thread and
//                                       process of the run books time on
//   PAGEMIGRATE_SLOW_COUNTER            a file of at least 4096 bytes, mapped
//                                       shared: the first 8 bytes count the
//                                       source bytes read (after their wait),
//                                       the next 8 the files opened, the next
//                                       8 the clock booked
//
// copy_file_range from such a file fails with EXDEV, so that the tool takes
// its plain read loop and every byte passes through read. Listings and stat
// are left alone: a share answers those from its cache.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Counters {
  std::atomic<std::uint64_t> bytes_read;
  std::atomic<std::uint64_t> files_opened;
  std::atomic<std::uint64_t> clock_booked_ns;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "shared between processes");

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using ReadFn = ssize_t (*)(int, void*, size_t);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using Pread64Fn = ssize_t (*)(int, void*, size_t, off64_t);
using CopyRangeFn = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned);

template <typename Fn>
Fn next_of(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

constexpr int TRACKED_FDS = 1 << 16;

struct Shim {
  OpenFn open_ = next_of<OpenFn>("open");
  OpenFn open64_ = next_of<OpenFn>("open64");
  OpenAtFn openat_ = next_of<OpenAtFn>("openat");
  OpenAtFn openat64_ = next_of<OpenAtFn>("openat64");
  CloseFn close_ = next_of<CloseFn>("close");
  ReadFn read_ = next_of<ReadFn>("read");
  PreadFn pread_ = next_of<PreadFn>("pread");
  Pread64Fn pread64_ = next_of<Pread64Fn>("pread64");
  CopyRangeFn copy_file_range_ = next_of<CopyRangeFn>("copy_file_range");

  char source[PATH_MAX + 1] = {};
  std::size_t source_length = 0;
  long open_delay_us = 0;
  double bytes_per_second = 0;
  Counters* counters = nullptr;
  std::atomic<bool> tracked[TRACKED_FDS] = {};

  Shim() {
    const char* folder = std::getenv("PAGEMIGRATE_SLOW_SOURCE");
    char resolved[PATH_MAX];
    if (folder != nullptr && ::realpath(folder, resolved) != nullptr) {
      std::snprintf(source, sizeof source, "%s/", resolved);
      source_length = std::strlen(source);
    }
    if (const char* delay = std::getenv("PAGEMIGRATE_SLOW_OPEN_US")) open_delay_us = std::atol(delay);
    if (const char* rate = std::getenv("PAGEMIGRATE_SLOW_BYTES_PER_SECOND")) bytes_per_second = std::atof(rate);
    if (const char* path = std::getenv("PAGEMIGRATE_SLOW_COUNTER")) {
      const int fd = open_(path, O_RDWR | O_CLOEXEC);
      if (fd >= 0) {
        void* mapped = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close_(fd);
        if (mapped != MAP_FAILED) counters = static_cast<Counters*>(mapped);
      }
    }
  }

  bool is_tracked(int fd) const { return fd >= 0 && fd < TRACKED_FDS && tracked[fd].load(std::memory_order_relaxed); }

  // A regular file opened for reading whose real path lies under the source.
  void opened(int fd, int flags) {
    if (fd < 0 || fd >= TRACKED_FDS || source_length == 0) return;
    tracked[fd].store(false, std::memory_order_relaxed);
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_DIRECTORY) != 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink(link, path, PATH_MAX);
    if (length <= 0 || static_cast<std::size_t>(length) <= source_length) return;
    if (std::memcmp(path, source, source_length) != 0) return;
    tracked[fd].store(true, std::memory_order_relaxed);
    if (counters != nullptr) counters->files_opened.fetch_add(1);
    if (open_delay_us > 0) sleep_ns(static_cast<std::uint64_t>(open_delay_us) * 1000);
  }

  // The bytes wait for their turn on the share's one clock, then count.
  void delivered(ssize_t got) {
    if (got <= 0) return;
    const auto size = static_cast<std::uint64_t>(got);
    if (bytes_per_second > 0) {
      const auto cost = static_cast<std::uint64_t>(static_cast<double>(size) * 1e9 / bytes_per_second);
      std::uint64_t until = now_ns() + cost;
      if (counters != nullptr) {
        std::uint64_t booked = counters->clock_booked_ns.load();
        for (;;) {
          const std::uint64_t now = now_ns();
          until = (booked > now ? booked : now) + cost;
          if (counters->clock_booked_ns.compare_exchange_weak(booked, until)) break;
        }
      }
      const std::uint64_t now = now_ns();
      if (until > now) sleep_ns(until - now);
    }
    if (counters != nullptr) counters->bytes_read.fetch_add(size);
  }

  static std::uint64_t now_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000 + static_cast<std::uint64_t>(now.tv_nsec);
  }

  // A wake-up comes tens of microseconds late on a busy or virtual machine,
  // which on waits of a few tens would count more than the wait itself. The
  // lateness is owed back: taken off this thread's next waits.
  static void sleep_ns(std::uint64_t ns) {
    thread_local std::uint64_t late_ns = 0;
    if (late_ns >= ns) {
      late_ns -= ns;
      return;
    }
    const std::uint64_t until = now_ns() + ns - late_ns;
    const timespec at{static_cast<time_t>(until / 1000000000), static_cast<long>(until % 1000000000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    const std::uint64_t woke = now_ns();
    late_ns = woke > until ? woke - until : 0;
  }
};

Shim& shim() {
  static Shim instance;
  return instance;
}

// Made before main, so that no thread of the tool races to make it. The
// default timer slack (50 us) would add to every wait of a few microseconds
// more than the wait itself; threads started later inherit this one.
[[gnu::constructor]] void start_shim() {
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  shim();
}

bool takes_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// The real open, then the file noted, with errno as the real call left it.
template <typename Open>
int noted(int flags, Open open_for_real) {
  const int saved = errno;
  const int fd = open_for_real();
  const int error = errno;
  shim().opened(fd, flags);
  errno = fd < 0 ? error : saved;
  return fd;
}

}  // namespace

// The mode an open's caller passed, where its flags say there is one.
#define MODE_PASSED(flags)                              \
  mode_t mode = 0;                                      \
  if (takes_mode(flags)) {                              \
    va_list arguments;                                  \
    va_start(arguments, flags);                         \
    mode = static_cast<mode_t>(va_arg(arguments, int)); \
    va_end(arguments);                                  \
  }

extern "C" {

int open(const char* path, int flags, ...) {
  MODE_PASSED(flags)
  return noted(flags, [&] { return shim().open_(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  MODE_PASSED(flags)
  return noted(flags, [&] { return shim().open64_(path, flags, mode); });
}

int openat(int folder, const char* path, int flags, ...) {
  MODE_PASSED(flags)
  return noted(flags, [&] { return shim().openat_(folder, path, flags, mode); });
}

int openat64(int folder, const char* path, int flags, ...) {
  MODE_PASSED(flags)
  return noted(flags, [&] { return shim().openat64_(folder, path, flags, mode); });
}

int close(int fd) {
  if (fd >= 0 && fd < TRACKED_FDS) shim().tracked[fd].store(false, std::memory_order_relaxed);
  return shim().close_(fd);
}

ssize_t read(int fd, void* buffer, size_t size) {
  const ssize_t got = shim().read_(fd, buffer, size);
  if (shim().is_tracked(fd)) {
    const int error = errno;
    shim().delivered(got);
    errno = error;
  }
  return got;
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  const ssize_t got = shim().pread_(fd, buffer, size, offset);
  if (shim().is_tracked(fd)) {
    const int error = errno;
    shim().delivered(got);
    errno = error;
  }
  return got;
}

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  const ssize_t got = shim().pread64_(fd, buffer, size, offset);
  if (shim().is_tracked(fd)) {
    const int error = errno;
    shim().delivered(got);
    errno = error;
  }
  return got;
}

ssize_t copy_file_range(int from, off64_t* from_offset, int to, off64_t* to_offset, size_t size, unsigned flags) {
  if (shim().is_tracked(from)) {
    errno = EXDEV;
    return -1;
  }
  return shim().copy_file_range_(from, from_offset, to, to_offset, size, flags);
}

}  // extern "C"
