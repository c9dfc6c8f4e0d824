/*
 * Runs the tool on file names fitted to give copy lines of 255, 256 and 257 bytes, each in a
 * temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::MessageId;

// The copy line, its LF counted, may be 256 bytes long and no longer. The
// name is sized from where the test runs.
TEST(CopyLineLimit, CopiedUpTo256BytesRefusedPast) {
  for (const std::size_t line_size : {255u, 256u, 257u}) {
    SCOPED_TRACE("copy line of " + std::to_string(line_size) + " bytes");
    const TempRoot root;
    const std::size_t fixed = std::string("COPY ").size() + root.expand("{src}\\ {dst}\n").size();
    ASSERT_GT(line_size, fixed + 4) << "the temporary folder's path is too long for this test";
    // The 4 is for ".png". With 60 fixed bytes, a line of 256 gets 192 letters: 60 + 192 + 4 =
    // 256.
    const std::string name = std::string(line_size - fixed - 4, 'n') + ".png";
    Case c{.name = "limit", .tree = base_tree({file("src/" + name, "n"), file("src/z.png", "z")})};
    ASSERT_EQ(root.expand("COPY {src}\\" + name + " {dst}\n").size(), line_size);
    if (line_size <= 256) {
      c.out = {copy_line("{src}\\" + name, "{dst}"), copy_line("{src}\\z.png", "{dst}")};
      c.created = {file("dst/" + name, "n"), file("dst/z.png", "z")};
    } else {
      // Nothing is listed as created: z.png sorts after the refused name, so a run that went on
      // would show.
      c.out = {message(MessageId::FILE_PATH_TOO_LONG, "{src}\\" + name)};
      c.status = FAILURE;
    }
    run_case(c, root);
  }
}

}  // namespace
