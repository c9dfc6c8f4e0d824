#include <windows.h>
// shellapi.h needs what windows.h declares.
#include <shellapi.h>

#include "platform/platform.h"
#include "platform/win32/shift_jis_win32.h"

namespace pagemigrate::platform {
namespace {

// Frees what CommandLineToArgvW hands back, on every way out.
class WideArguments {
 public:
  WideArguments() : words_(::CommandLineToArgvW(::GetCommandLineW(), &count_)) {}
  ~WideArguments() {
    if (words_ != nullptr) ::LocalFree(words_);
  }
  WideArguments(const WideArguments&) = delete;
  WideArguments& operator=(const WideArguments&) = delete;

  bool valid() const { return words_ != nullptr && count_ > 0; }
  int count() const { return count_; }
  const wchar_t* operator[](int at) const { return words_[at]; }

 private:
  int count_ = 0;
  wchar_t** words_;
};

}  // namespace

// argv comes in the system's code page, in which a Japanese path typed on a
// Western Windows is already lost; the command line itself is UTF-16.
std::vector<std::string> command_line_arguments(int argc, const char* const* argv) {
  const WideArguments wide;
  if (!wide.valid()) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(wide.count()));
  for (int at = 0; at < wide.count(); ++at) arguments.push_back(shift_jis_from_wide(wide[at]));
  return arguments;
}

}  // namespace pagemigrate::platform
