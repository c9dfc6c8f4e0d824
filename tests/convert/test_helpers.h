#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "tests/support/boundary_pages.h"

namespace pagemigrate::convert_test {

// A regular file whose first read fails with EIO, and a device whose writes
// fail with ENOSPC: real I/O errors without needing root.
inline constexpr const char* UNREADABLE_FILE = "/proc/self/mem";
inline constexpr const char* FULL_DEVICE = "/dev/full";

bool unreadable_file_fails_here();
bool full_device_fails_here();

/// Collects what is written to file descriptor 1 while it lives. The tool
/// writes there with write(2), past stdio, so the descriptor itself is
/// redirected. Nothing should assert while it captures: the test's own
/// report would land in the capture.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  /// Restores standard output and answers what was captured.
  std::string finish();

 private:
  int saved_ = -1;
  int file_ = -1;
};

/// The message as the console receives it: Shift_JIS bytes, LF as CR LF.
std::string console_message(MessageId id, std::string_view path);

/// Converts every page with the insert file, without and with line-break
/// tags, and expects the model's result, message and bytes; answers the
/// messages the model gave, so a caller can check its fixture reaches them.
std::set<MessageId> expect_converted_as_model(const std::vector<testing::Page>& pages, const std::string& insert);

}  // namespace pagemigrate::convert_test
