#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/fd_io_posix.h"

namespace pagemigrate::platform {
namespace {

// A small file of the system's own, read whole; nothing when it cannot be.
std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read_some(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  if (got < 0) return std::nullopt;
  return text;
}

// "QUOTA PERIOD" in microseconds, or "max": processors' worth of time, rounded up.
std::optional<unsigned> processors_of_cpu_max(const std::string& text) {
  if (text.starts_with("max")) return std::nullopt;
  char* end = nullptr;
  const unsigned long long quota = std::strtoull(text.c_str(), &end, 10);
  const unsigned long long period = std::strtoull(end, nullptr, 10);
  if (quota == 0 || period == 0) return std::nullopt;
  return static_cast<unsigned>(std::min<unsigned long long>((quota + period - 1) / period, 1u << 20));
}

// The tightest cpu.max of this process's cgroup (version 2) and the groups
// above it.
std::optional<unsigned> cgroup_processors() {
  const std::optional<std::string> membership = read_small_file("/proc/self/cgroup");
  if (!membership) return std::nullopt;
  const auto at = membership->find("0::");
  if (at == std::string::npos) return std::nullopt;
  std::string group = membership->substr(at + 3, membership->find('\n', at) - at - 3);
  std::optional<unsigned> tightest;
  for (;;) {
    if (const auto limit = read_small_file("/sys/fs/cgroup" + group + "/cpu.max")) {
      if (const auto processors = processors_of_cpu_max(*limit)) {
        tightest = tightest ? std::min(*tightest, *processors) : *processors;
      }
    }
    const auto slash = group.find_last_of('/');
    if (group.empty() || slash == std::string::npos) return tightest;
    group.resize(slash);
  }
}

unsigned affinity_processors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace

unsigned usable_processors() {
  unsigned processors = affinity_processors();
  if (const auto share = cgroup_processors()) processors = std::min(processors, *share);
  return std::max(processors, 1u);
}

// Linux gives each thread a niceness of its own; elsewhere it is the whole
// process's, which would slow the run itself.
void yield_to_other_threads() {
#ifdef __linux__
  constexpr int NICEST = 19;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), NICEST);
#endif
}

}  // namespace pagemigrate::platform
