/*
 * Builds folder chains at run time that cross the system's path limit on one side of the migration
 * only. Each level adds the same name to the source, the destination and the printed paths, while
 * the expected log and created folders grow with them. The lengths depend on where the temporary
 * root lies, so run_case must get the very root they were measured with.
 */
#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::MessageId;

// Paths past the system's limit are how an ordinary user makes folder
// creation, listing and page creation fail: one side of the migration is
// given a long folder, the other is kept short.
constexpr std::size_t PATH_LIMIT = PATH_MAX;  // its terminator counted
// Short enough for the usual 255-byte limit on one name, so that only the whole path can be too
// long.
constexpr std::size_t STEP = 200;
// Windows paths stop at 259 characters, far short of these paths.
constexpr std::string_view POSIX_LIMIT_ONLY = "the Windows limit is in the Windows case PagePathPastTheLimit";

std::string step_name(std::size_t level) { return std::string(STEP, static_cast<char>('a' + level % 26)); }

// Appending in place: this compiler warns wrongly on "literal" + string here.
void add(std::string& path, char separator, std::string_view name) { path.append(1, separator).append(name); }

// A folder under root whose full path is about 2,800 bytes.
std::string long_folder(const TempRoot& root, std::string relative) {
  while (root.expand("{root}/" + relative).size() < 2800) add(relative, '/', std::string(STEP, 'L'));
  // Each turn adds 201 bytes, so from a shorter start the full path ends between 2,800 and 3,000
  // bytes. With a PATH_MAX of 4096, six or seven more levels then cross the limit.
  return relative;
}

TEST(PathLimit, FolderCreationFails) {
  if (tool_is_windows()) GTEST_SKIP() << POSIX_LIMIT_ONLY;
  const TempRoot root;
  const std::string destination = long_folder(root, "dst");
  Case c{.name = "deep", .args = {"{src}", "{root}/" + destination, "{ins}"}, .tree = base_tree({folder(destination)})};
  std::string source = "src";
  std::string printed = "{root}/" + destination;
  std::string made = destination;
  for (std::size_t level = 0;; ++level) {
    add(source, '/', step_name(level));
    add(printed, '\\', step_name(level));
    c.out.push_back(mkdir_line(printed));
    // The tool logs a folder before making it, so the line is added before this test and the
    // created folder after it. The limit counts the terminator: 4,095 bytes still fit, 4,096 do
    // not.
    if (root.expand(printed).size() >= PATH_LIMIT) break;
    add(made, '/', step_name(level));
    c.created.push_back(folder(made));
  }
  // The source must stay within the limit, or another failure could come first.
  ASSERT_LT(root.expand("{root}/" + source + "/x.png").size(), PATH_LIMIT);
  c.tree.push_back(file(source + "/x.png", "x"));
  c.out.push_back(message(MessageId::FOLDER_MAKING_FAILED, printed));
  c.status = FAILURE;
  run_case(c, root);
}

TEST(PathLimit, SourceListingFails) {
  if (tool_is_windows()) GTEST_SKIP() << POSIX_LIMIT_ONLY;
  const TempRoot root;
  const std::string source = long_folder(root, "src");
  Case c{.name = "deep", .args = {"{root}/" + source, "{dst}", "{ins}"}, .tree = base_tree({folder(source)})};
  std::string inner = source;
  std::string printed_source = "{root}/" + source;
  std::string printed_destination = "{dst}";
  std::string made = "dst";
  for (std::size_t level = 0;; ++level) {
    add(inner, '/', step_name(level));
    add(printed_source, '\\', step_name(level));
    add(printed_destination, '\\', step_name(level));
    add(made, '/', step_name(level));
    c.out.push_back(mkdir_line(printed_destination));
    c.created.push_back(folder(made));
    // Here the last folder does count as created: the short destination folder is made before the
    // overlong source folder is listed.
    if (root.expand(printed_source).size() >= PATH_LIMIT) break;
  }
  c.tree.push_back(file(inner + "/x.png", "x"));
  c.out.push_back(message(MessageId::FOLDER_ACCESS_FAILED, printed_source + "\\*"));
  c.status = FAILURE;
  run_case(c, root);
}

TEST(PathLimit, OutputPageCreationFails) {
  if (tool_is_windows()) GTEST_SKIP() << POSIX_LIMIT_ONLY;
  const TempRoot root;
  const std::string destination = long_folder(root, "dst");
  const std::string page = std::string(250, 'p') + ".html";
  Case c{.name = "deep", .args = {"{src}", "{root}/" + destination, "{ins}"}, .tree = base_tree({folder(destination)})};
  std::string source = "src";
  std::string printed = "{root}/" + destination;
  std::string made = destination;
  // Looks one level ahead, so every folder made still fits. Fewer than 202 bytes are then left,
  // and the separator with the 255-byte page name takes 256.
  for (std::size_t level = 0; root.expand(printed + "\\" + step_name(level)).size() < PATH_LIMIT; ++level) {
    add(source, '/', step_name(level));
    add(printed, '\\', step_name(level));
    add(made, '/', step_name(level));
    c.out.push_back(mkdir_line(printed));
    c.created.push_back(folder(made));
  }
  ASSERT_GE(root.expand(printed + "\\" + page).size(), PATH_LIMIT);
  c.tree.push_back(file(source + "/" + page, PAGE));
  c.out.push_back(message(MessageId::OUTPUT_PAGE_OPEN_FAILED, printed + "\\" + page));
  c.status = FAILURE;
  run_case(c, root);
}

}  // namespace
