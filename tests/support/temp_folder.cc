/*
 * Gives tests a private folder on disk and the file and text helpers around it. The constructor
 * makes the folder, write_file and read_file report a failed stream as a test failure instead of
 * throwing, and the destructor reopens permissions before deleting. with_crlf and escaped work on
 * bytes alone and touch no file.
 */
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace pagemigrate::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pagemigrate-test-XXXXXX").string();
  // mkdtemp puts the chosen name over the X's in place, so pattern must be writable and holds the
  // real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The overloads taking an error code keep the destructor from throwing on a file system error.
  std::error_code ignored;
  // Tests leave read-only folders behind on purpose; open them up first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // permissions follows links, so a link is left out: its target may lie outside this folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::operator/(std::string_view relative) const {
  return (path_ / relative).string();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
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
    // Without a further LF, lf is the size, so this passes the end and stops the loop.
    at = lf + 1;
  }
  return out;
}

std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // A negative char would widen to ffffffff in the hex output; as unsigned, 0xff prints as \xff.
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
