#include "tests/e2e/tool_platform.h"

#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace pagemigrate::e2e {
namespace {

// Closes the conversion on every way out.
class Conversion {
 public:
  Conversion(const char* to, const char* from) : handle_(::iconv_open(to, from)) {}
  ~Conversion() {
    if (ok()) ::iconv_close(handle_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

std::optional<std::string> sjis_to_utf8(std::string_view bytes) {
  const Conversion conversion("UTF-8", "CP932");
  if (!conversion.ok()) return std::nullopt;
  std::string in(bytes);
  std::string out(bytes.size() * 3 + 1, '\0');
  char* in_next = in.data();
  std::size_t in_left = in.size();
  char* out_next = out.data();
  std::size_t out_left = out.size();
  if (::iconv(conversion.get(), &in_next, &in_left, &out_next, &out_left) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - out_left);
  return out;
}

// Keyed by case name; each says what Windows or Wine does instead.
const std::map<std::string_view, std::string_view> NOT_ON_WINDOWS = {
    {"TabInNamesAllowed", "Windows names cannot hold a tab"},
    {"OddNamesKeptByteForByte", "Windows names cannot hold | \" or a line feed, nor bytes that are not Shift_JIS"},
    {"EntriesInByteOrder", "B.png and b.png are one name on Windows; the Windows cases sort names of their own"},
    {"PermissionBitsKept", "Windows files carry no POSIX permission bits"},
    {"BackslashInFileName", "a backslash is always a separator on Windows; the 0x5C trail-byte cases stand in"},
    {"BackslashInFolderName", "a backslash is always a separator on Windows; the 0x5C trail-byte cases stand in"},
    {"BackslashInPageName", "a backslash is always a separator on Windows; the 0x5C trail-byte cases stand in"},
    {"LongPageAndFolderNames", "these paths pass the 259 bytes of the ANSI calls; see the Windows case PagePathPastAnsiLimit"},
    {"DanglingLinkCopied", "Wine leaves a dangling symbolic link out of the listing"},
    {"DanglingLinkPage", "Wine leaves a dangling symbolic link out of the listing"},
    {"DestinationHoldsDanglingLink", "Wine leaves a dangling symbolic link out of the listing"},
    {"LinkLoopCopied", "Wine leaves a symbolic link that resolves to nothing out of the listing"},
    {"LinkLoopPage", "Wine leaves a symbolic link that resolves to nothing out of the listing"},
    {"DanglingLinkIntoDestination", "Wine leaves a dangling symbolic link out: the insert file reads as not made yet"},
    {"LinkChainIntoDestination", "Wine leaves a dangling symbolic link out: the insert file reads as not made yet"},
    {"DanglingFolderLinkIntoDestination", "Wine leaves a dangling symbolic link out: the folder reads as not made yet"},
    {"LinkChainAtLimit", "Wine reaches Z: through a link of its own, one of the 40 a lookup may follow"},
    {"FileLinkIntoDestination", "Wine shows a symbolic link to a file as a plain file, so it is not known as a link"},
    {"FileLinkIntoDestinationFolderNotMadeYet", "Wine leaves a dangling symbolic link out of the listing"},
    {"PageLinkedToItsOwnOutput", "Wine leaves a dangling symbolic link out of the listing"},
    {"RootAsSource", "\\ alone gives the listing pattern \\\\*, a network path; see the Windows case DriveAloneIsItsRoot"},
    {"LinkIntoDestination", "Wine shows a symbolic link as a plain folder, not as a reparse point, so it is not known as a link"},
    {"LinkIntoDestinationMadeInSameFolder",
     "Wine shows a symbolic link as a plain folder, not as a reparse point, so it is not known as a link"},
};

}  // namespace

bool tool_is_windows() {
  const char* platform = std::getenv("PAGEMIGRATE_TOOL_PLATFORM");
  return platform != nullptr && std::string_view(platform) == "win32";
}

std::string tool_path(std::string_view host_path) {
  if (!tool_is_windows()) return std::string(host_path);
  std::string path = host_path.starts_with('/') ? "Z:" : "";
  path.append(host_path);
  return with_tool_separators(std::move(path));
}

std::string with_tool_separators(std::string text) {
  if (tool_is_windows()) std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::optional<std::string> host_spelling(std::string_view table_name) {
  if (!tool_is_windows()) return std::string(table_name);
  return sjis_to_utf8(table_name);
}

std::optional<std::string_view> reason_not_on_windows(std::string_view case_name) {
  const auto found = NOT_ON_WINDOWS.find(case_name);
  if (found == NOT_ON_WINDOWS.end()) return std::nullopt;
  return found->second;
}

}  // namespace pagemigrate::e2e
