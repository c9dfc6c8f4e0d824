// pagemigrate_bench_estimate: runs the tool with its standard error on a
// pseudo-terminal, times every redraw of the status line and, once the run
// has ended, compares the seconds left each redraw showed with the seconds
// that really were left. The source is slowed and its bytes counted by
// pagemigrate_bench_estimate_slow (preloaded), which tells how far the run
// had got through the source at each redraw. See bench/README.md.
//
// The tool runs under LC_ALL=C, so the line is Shift_JIS; only
// "残り <digits> 秒" is looked for in it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// As bench/estimate_slow_source.cc lays the counter file out.
struct Counters {
  // The shim in the tool's processes adds to these counters; this program just loads them.
  std::atomic<std::uint64_t> bytes_read;
  std::atomic<std::uint64_t> files_opened;
  std::atomic<std::uint64_t> clock_booked_ns;
};

struct Options {
  std::string label = "run";
  std::string source;
  std::string shim;
  std::string log = "/dev/null";
  // This and the rate stay text because they are handed on unchanged as environment variables.
  std::string open_us = "0";
  std::string bytes_per_second = "0";
  // Thins out the printed table alone; the summary still uses every redraw.
  std::size_t every = 10;
  // Points into argv and ends with a null pointer, as execvp requires.
  std::vector<char*> command;
};

struct Redraw {
  double at = 0;  // seconds since the start
  std::uint64_t bytes = 0;
  // Empty when the line showed no seconds left, which is not the same as an estimate of 0.
  std::optional<long> estimate;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: pagemigrate_bench_estimate --source DIR --shim LIBRARY [--label TEXT] [--open-us N]\n"
               "           [--bytes-per-second N] [--every N] [--log FILE] -- TOOL ARGUMENTS...\n");
  std::exit(2);
}

// Every option takes a value, so words are read in pairs up to "--". What follows is the tool's
// command. Without "--", or with nothing after it, at reaches argc and the usage text is printed.
Options parse(int argc, char** argv) {
  Options options;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view word = argv[at];
    if (word == "--") {
      ++at;
      break;
    }
    if (at + 1 >= argc) usage();
    const char* value = argv[++at];
    if (word == "--label") {
      options.label = value;
    } else if (word == "--source") {
      options.source = value;
    } else if (word == "--shim") {
      options.shim = value;
    } else if (word == "--log") {
      options.log = value;
    } else if (word == "--open-us") {
      options.open_us = value;
    } else if (word == "--bytes-per-second") {
      options.bytes_per_second = value;
    } else if (word == "--every") {
      // strtoul gives 0 for text that is no number. Raising that to 1 matters because main divides
      // by this value.
      options.every = std::max<std::size_t>(1, std::strtoul(value, nullptr, 10));
    } else {
      usage();
    }
  }
  if (options.source.empty() || options.shim.empty() || at >= argc) usage();
  for (; at < argc; ++at) options.command.push_back(argv[at]);
  options.command.push_back(nullptr);
  return options;
}

std::uint64_t source_bytes(const std::string& folder) {
  std::uint64_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // is_regular_file follows links, so the second test is what keeps a link to a file from being
    // added to the total.
    if (entry.is_regular_file() && !entry.is_symlink()) total += entry.file_size();
  }
  return total;
}

// The seconds left a redraw shows, if it shows them.
std::optional<long> estimate_in(std::string_view text) {
  static constexpr std::string_view LEFT = "\x8e\x63\x82\xe8 ";  // 残り
  static constexpr std::string_view SECONDS = " \x95\x62";       // 秒
  // A match without digits and the seconds sign behind it is passed over, and the search resumes
  // one byte later. For "残り 42 秒" digits points at the 4, end stops at the space, and 42 is
  // returned.
  for (std::size_t at = text.find(LEFT); at != std::string_view::npos; at = text.find(LEFT, at + 1)) {
    std::size_t end = at + LEFT.size();
    const std::size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == digits || text.substr(end, SECONDS.size()) != SECONDS) continue;
    // A string_view has no terminating null, so the digits are copied into a string for strtol.
    return std::strtol(std::string(text.substr(digits, end - digits)).c_str(), nullptr, 10);
  }
  return std::nullopt;
}

// True for empty text as well. Such redraws wipe the line and are not recorded.
bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Writes the name mkstemp chose into path. The file must keep that name until the tool has opened
// it; main unlinks it after the run.
Counters* map_counters(std::string& path) {
  const char* folder = std::getenv("TMPDIR");
  path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/pagemigrate-estimate-XXXXXX";
  const int fd = ::mkstemp(path.data());
  // Growing the empty file fills it with zeros, so the counters start at 0, and it gives the
  // mapping real bytes behind it.
  if (fd < 0 || ::ftruncate(fd, 4096) != 0) {
    std::perror("counter file");
    std::exit(2);
  }
  // MAP_SHARED lets the counts made in the tool's processes show up here. The mapping stays valid
  // after the descriptor is closed.
  void* mapped = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) {
    std::perror("mmap");
    std::exit(2);
  }
  return static_cast<Counters*>(mapped);
}

// Runs in the child of forkpty, where all three standard streams are the terminal. Output and
// input are moved off it, so standard error alone reaches the parent. The environment is set here,
// so the shim is not loaded into the parent.
[[noreturn]] void run_tool(const Options& options, const std::string& counter) {
  const int log = ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int nothing = ::open("/dev/null", O_RDONLY);
  if (log < 0 || nothing < 0 || ::dup2(log, STDOUT_FILENO) < 0 || ::dup2(nothing, STDIN_FILENO) < 0) _exit(126);
  ::setenv("LC_ALL", "C", 1);
  ::setenv("LD_PRELOAD", options.shim.c_str(), 1);
  ::setenv("PAGEMIGRATE_SLOW_SOURCE", options.source.c_str(), 1);
  ::setenv("PAGEMIGRATE_SLOW_OPEN_US", options.open_us.c_str(), 1);
  ::setenv("PAGEMIGRATE_SLOW_BYTES_PER_SECOND", options.bytes_per_second.c_str(), 1);
  ::setenv("PAGEMIGRATE_SLOW_COUNTER", counter.c_str(), 1);
  ::execvp(options.command[0], options.command.data());
  // Reached when execvp has failed. _exit leaves stdio buffers copied from the parent unflushed.
  _exit(127);
}

// Takes a copy because sorting reorders it. With 1.2, 1.4, 1.6 and 3.0 the result is 1.5, the mean
// of the middle two; with no values it is NAN.
double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const std::uint64_t total = source_bytes(options.source);
  std::string counter_path;
  Counters* counters = map_counters(counter_path);

  // Wide enough that the line is never cut; raw, so nothing is added to it.
  winsize size{};
  size.ws_col = 400;
  size.ws_row = 50;
  termios mode{};
  ::cfmakeraw(&mode);
  int master = -1;
  // Taken before the fork, so the tool's start-up is part of every time shown.
  const Clock::time_point start = Clock::now();
  const pid_t child = ::forkpty(&master, nullptr, &mode, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 2;
  }
  if (child == 0) run_tool(options, counter_path);

  const auto seconds_since_start = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  std::vector<Redraw> redraws;
  std::string text;
  Redraw current;
  bool in_line = false;
  // A redraw runs from one carriage return to the next, so it is stored when the following one
  // arrives, with the time and bytes noted at its start. Text before the first carriage return is
  // dropped, as in_line is still false.
  const auto line_ended = [&] {
    if (in_line && !blank(text)) {
      current.estimate = estimate_in(text);
      redraws.push_back(current);
    }
    text.clear();
  };
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    pollfd watched{master, POLLIN, 0};
    const int ready = ::poll(&watched, 1, 1000);
    if (ready < 0 && errno != EINTR) break;
    // A timeout or an interrupted poll just waits again. Once the terminal is closed poll reports
    // it as ready, and the read below ends the loop.
    if (ready <= 0) continue;
    const ssize_t got = ::read(master, buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // EIO once the tool, the last holder of the terminal, has gone
    // Time and bytes are taken once per read, so several redraws arriving in one read share the
    // same values.
    const double at = seconds_since_start();
    const std::uint64_t bytes = counters->bytes_read.load();
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[static_cast<std::size_t>(i)] == '\r') {
        line_ended();
        current = Redraw{at, bytes, std::nullopt};
        in_line = true;
      } else {
        // text is kept between reads, so a line split across two of them is joined again.
        text.push_back(buffer[static_cast<std::size_t>(i)]);
      }
    }
  }
  const double end = seconds_since_start();
  // No carriage return follows the last redraw, so it is stored here.
  line_ended();
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  ::unlink(counter_path.c_str());
  // As a shell reports it: a tool killed by signal 9 gives 128 + 9 = 137.
  const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  // Under a second either way counts as a second: an estimate of 0 with
  // half a second left is no miss by a factor of infinity.
  const auto factors = [&](const Redraw& redraw) {
    // With 30 shown and 20 left the pair is 1.5 and 0.67; the first is above 1 when too much was
    // shown, the second when too little. The redraw must have an estimate, since it is read
    // unchecked.
    const double shown = std::max(1.0, static_cast<double>(*redraw.estimate));
    const double left = std::max(1.0, end - redraw.at);
    return std::pair{shown / left, left / shown};
  };
  const auto share = [&](const Redraw& redraw) {
    // An empty source counts as wholly read, which avoids dividing by zero.
    return total == 0 ? 1.0 : static_cast<double>(redraw.bytes) / static_cast<double>(total);
  };

  std::printf("== %s: %s", options.label.c_str(), options.command[0]);
  // Stops one short of the end, because the last entry is the null pointer.
  for (std::size_t i = 1; i + 1 < options.command.size(); ++i) std::printf(" %s", options.command[i]);
  std::printf("\n   open %s us, %s bytes/s; exit %d, %.1f s\n", options.open_us.c_str(),
              options.bytes_per_second.c_str(), exit_code, end);
  std::printf("   %8s %7s %10s %10s %7s\n", "t s", "bytes", "shown s", "left s", "factor");
  for (std::size_t i = 0; i < redraws.size(); ++i) {
    // With every at 10 this prints redraws 0, 10, 20 and so on, and the last one whatever its
    // number.
    if (i % options.every != 0 && i + 1 != redraws.size()) continue;
    const Redraw& redraw = redraws[i];
    char shown[32] = "-";
    char factor[32] = "";
    if (redraw.estimate) {
      std::snprintf(shown, sizeof shown, "%ld", *redraw.estimate);
      const auto [over, under] = factors(redraw);
      std::snprintf(factor, sizeof factor, "%.2f", std::max(over, under));
    }
    std::printf("   %8.2f %6.1f%% %10s %10.1f %7s\n", redraw.at, 100 * share(redraw), shown, end - redraw.at, factor);
  }

  std::size_t with_estimate = 0;
  std::vector<double> considered;
  double worst_over = 0;
  double worst_under = 0;
  std::size_t outside_two = 0;
  for (const Redraw& redraw : redraws) {
    if (!redraw.estimate) continue;
    ++with_estimate;
    // The first tenth of the bytes is left out of the factors below, though its redraws still
    // count in with_estimate.
    if (share(redraw) < 0.10) continue;
    const auto [over, under] = factors(redraw);
    worst_over = std::max(worst_over, over);
    worst_under = std::max(worst_under, under);
    // The larger ratio is the miss in either direction: showing 10 with 20 left and showing 20
    // with 10 left both give 2, and neither counts as outside 2x.
    considered.push_back(std::max(over, under));
    if (std::max(over, under) > 2) ++outside_two;
  }
  // The tool has ended, so this is the final count. Unlinking the file did not undo the mapping.
  const std::uint64_t counted = counters->bytes_read.load();
  std::printf(
      "   redraws %zu, with an estimate %zu, past 10 %% of the bytes %zu: worst shown/left %.3g, "
      "worst left/shown %.3g, median factor %.3g, outside 2x %zu\n",
      redraws.size(), with_estimate, considered.size(), worst_over, worst_under, median(considered), outside_two);
  std::printf("   source bytes read %llu of %llu, files opened %llu\n", static_cast<unsigned long long>(counted),
              static_cast<unsigned long long>(total), static_cast<unsigned long long>(counters->files_opened.load()));
  // Bytes that went past the shim (a call it does not know) would make
  // every share above too small.
  if (counted != total) {
    std::fprintf(stderr, "warning: %s: the shim counted %llu source bytes of %llu\n", options.label.c_str(),
                 static_cast<unsigned long long>(counted), static_cast<unsigned long long>(total));
  }
  // One tab-separated line for bench/estimate.sh's table.
  std::printf("row\t%s\t%.1f\t%d\t%zu\t%zu\t%zu\t%.3g\t%.3g\t%.3g\t%zu\t%.0f\n", options.label.c_str(), end, exit_code,
              redraws.size(), with_estimate, considered.size(), worst_over, worst_under, median(considered),
              outside_two, total == 0 ? 100.0 : 100.0 * static_cast<double>(counted) / static_cast<double>(total));
  // The report is printed even when the tool failed; the exit code then passes the failure on as
  // 1.
  return exit_code == 0 ? 0 : 1;
}
