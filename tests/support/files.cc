#include "tests/support/files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pagemigrate::testing {
namespace {

namespace fs = std::filesystem;

// The tests' paths are the tool's Shift_JIS bytes; on Windows the narrow
// calls would read them in whatever code page the system runs in.
fs::path on_disk(const std::string& path) {
#ifdef _WIN32
  const int units = ::MultiByteToWideChar(932, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(932, 0, path.data(), static_cast<int>(path.size()), wide.data(), units);
  return fs::path(wide);
#else
  return fs::path(path);
#endif
}

constexpr char SEPARATOR = static_cast<char>(fs::path::preferred_separator);

std::string random_name(std::string_view prefix, std::mt19937_64& random) {
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  return std::string(prefix) + suffix;
}

}  // namespace

TempFolder::TempFolder(std::string_view prefix) {
  const fs::path base = fs::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(std::uint64_t{seed()} << 32 ^ seed());
  // Making the folder is what claims its name: one another process made
  // first is passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / random_name(prefix, random);
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      fs::permissions(candidate, fs::perms::owner_all);
      path_ = candidate.string();
      return;
    }
    if (error) throw std::system_error(error, "cannot make a folder in " + base.string());
  }
  throw std::runtime_error("no free folder name in " + base.string());
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  const fs::path root(path_);
  // Tests leave read-only folders behind on purpose; open them up first.
  for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root, ignored);
}

std::string TempFolder::operator/(std::string_view relative) const {
  std::string path = path_;
  path += SEPARATOR;
  return path.append(relative);
}

void write_file(const std::string& path, std::string_view bytes) {
  const fs::path file = on_disk(path);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    const fs::path parent = file.parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    out.open(file, std::ios::binary | std::ios::trunc);
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(on_disk(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Block by block: pages of several hundred KiB are read back thousands of
  // times, and a byte at a time is slow under the sanitizers.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    out.append(text, at, lf - at);
    if (lf < text.size()) out += "\r\n";
    at = lf + 1;
  }
  return out;
}

std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      text += hex;
    }
  }
  return text;
}

}  // namespace pagemigrate::testing
