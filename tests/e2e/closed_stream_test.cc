// A stream closed when the tool starts: its number must not go to a file the
// run opens, or the log would be written into the user's files.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/e2e_cases.h"
#include "tests/support/reference_conversion.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::MessageId;

// A page long enough to be open while the log is written.
std::string long_page() {
  std::string page(PAGE);
  while (page.size() < 64 * 1024) page.insert(page.size() - 8, "<P>more text</P>\n");
  return page;
}

// Enough files that, at many jobs, several are open at once.
Case many_files_case() {
  const std::string page = long_page();
  Case c{.name = "ManyFiles"};
  std::vector<Node> tree;
  for (const char* folder : {"a", "b"}) {
    c.out.push_back(mkdir_line(std::string("{dst}\\") + folder));
    c.created.push_back(pagemigrate::e2e::folder(std::string("dst/") + folder));
    for (int n = 0; n < 60; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "f%03d.txt", n);
      const std::string file_path = std::string(folder) + "/" + name;
      const std::string content = "file " + file_path + "\n";
      tree.push_back(file("src/" + file_path, content));
      c.created.push_back(file("dst/" + file_path, content));
      c.out.push_back(copy_line(std::string("{src}\\") + folder + "\\" + name, std::string("{dst}\\") + folder));
    }
    for (int n = 0; n < 60; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "p%03d.html", n);
      const std::string page_path = std::string(folder) + "/" + name;
      tree.push_back(file("src/" + page_path, page));
      c.created.push_back(file("dst/" + page_path,
                               pagemigrate::reference::convert(page, "<P>new menu</P>\n<P>second</P>\n", 0).output));
      c.out.push_back(message(MessageId::PAGE_CONVERTED, std::string("{src}\\") + folder + "\\" + name));
    }
  }
  c.tree = base_tree(tree);
  return c;
}

class ClosedStream : public ::testing::TestWithParam<int> {};

// A closed standard output is a lost log: the tree is made whole and the
// run fails. A closed input or error changes nothing.
TEST_P(ClosedStream, LeavesEveryFileAsItShouldBe) {
  Case c = many_files_case();
  c.closed_descriptor = GetParam();
  if (GetParam() == 1) c.status = FAILURE;
  run_case(c);
}

std::string stream_name(const ::testing::TestParamInfo<int>& descriptor) {
  static const char* const NAMES[] = {"Input", "Output", "Error"};
  return NAMES[descriptor.param];
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStream, ::testing::Values(0, 1, 2), stream_name);

}  // namespace
