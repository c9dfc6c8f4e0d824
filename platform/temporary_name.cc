#include "platform/temporary_name.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/platform.h"

namespace pagemigrate::platform {
namespace {

constexpr std::string_view PREFIX = ".~pm";
constexpr std::string_view ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t LONGEST_RANDOM_PART = 8;

// Apart in every thread and process from a shared count, the clocks and where
// the caller's stack lies, with no lock, no thread-local state and no call to
// the system's random device: under Wine a Ctrl+C that comes while such a
// first use takes its lock or loads its library can deadlock the run. A name
// needs no secret, since it is made exclusively and drawn again when taken.
std::atomic<std::uint64_t> draws{0};

// splitmix64's finaliser: every bit of the input reaches every bit out.
std::uint64_t mixed(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

std::uint64_t random_bits() {
  const int on_the_stack = 0;
  const auto steady = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto wall = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  const auto place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&on_the_stack));
  return mixed(mixed(draws.fetch_add(1, std::memory_order_relaxed)) ^ mixed(steady ^ (wall << 1) ^ (place << 3)));
}

}  // namespace

std::optional<std::string> temporary_path_beside(std::string_view final_path, std::size_t name_start,
                                                 std::size_t limit) {
  const std::string_view folder = final_path.substr(0, name_start);
  const std::size_t fixed = folder.size() + PREFIX.size();
  if (fixed + 1 > limit) return std::nullopt;
  const std::size_t random_part = std::min(LONGEST_RANDOM_PART, limit - fixed);
  std::string path(folder);
  path += PREFIX;
  std::uint64_t bits = random_bits();
  for (std::size_t i = 0; i < random_part; ++i, bits /= ALPHABET.size()) path += ALPHABET[bits % ALPHABET.size()];
  return path;
}

bool is_temporary_name(std::string_view name) {
  if (!name.starts_with(PREFIX)) return false;
  name.remove_prefix(PREFIX.size());
  return !name.empty() && name.size() <= LONGEST_RANDOM_PART &&
         name.find_first_not_of(ALPHABET) == std::string_view::npos;
}

}  // namespace pagemigrate::platform
