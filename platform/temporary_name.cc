#include "platform/temporary_name.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>

#include "platform/platform.h"

namespace pagemigrate::platform {
namespace {

constexpr std::string_view PREFIX = ".~pm";
constexpr std::string_view ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t LONGEST_RANDOM_PART = 8;

// Seeded apart in every thread, from more than the random device alone:
// some systems' device gives the same numbers in every process.
std::mt19937_64& generator() {
  thread_local std::mt19937_64 numbers([] {
    std::random_device device;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto thread = static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now ^ (thread * 0x9e3779b97f4a7c15ULL);
  }());
  return numbers;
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
  std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
  for (std::size_t i = 0; i < random_part; ++i) path += ALPHABET[pick(generator())];
  return path;
}

bool is_temporary_name(std::string_view name) {
  if (!name.starts_with(PREFIX)) return false;
  name.remove_prefix(PREFIX.size());
  return !name.empty() && name.size() <= LONGEST_RANDOM_PART &&
         name.find_first_not_of(ALPHABET) == std::string_view::npos;
}

}  // namespace pagemigrate::platform
