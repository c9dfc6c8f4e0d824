#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "tests/e2e/tree.h"
#include "tests/support/files.h"

namespace pagemigrate::e2e {

// Texts in a case may name the test's folders by placeholder:
//   {root}  the fresh folder the case runs in (also the working folder)
//   {src}   {root}/src      {dst}  {root}/dst      {ins}  {root}/insert.txt
// Printed paths use the tool's backslash after these, e.g. "{src}\\a.png".

// One expected line of standard output, before LF becomes CR LF.
struct Out {
  std::optional<MessageId> id;  // a message with text as its path...
  std::string text;             // ...or the whole line, LF included
};

Out message(MessageId id, std::string path = {});
Out mkdir_line(std::string destination_path);
Out copy_line(std::string source_path, std::string destination_folder);

inline constexpr int SUCCESS = 0;
// The tool ends with -1 on any failure, which its parent sees as 255.
inline constexpr int FAILURE = 255;

struct Case {
  std::string name{};
  std::vector<std::string> args = {"{src}", "{dst}", "{ins}"};
  std::vector<Node> tree{};  // made under {root} before the run
  std::vector<Out> out{};    // all of standard output, in order
  int status = SUCCESS;
  std::vector<Node> created{};  // what the run adds under {root}; nothing else may change
  bool stdout_to_full_device = false;
  std::optional<int> closed_descriptor{};  // 0, 1 or 2, closed when the tool starts
  std::optional<unsigned> umask{};         // the tool's; empty: the test's own
  // Set on top of LC_ALL=C: "NAME=value", or a bare "NAME" to remove it.
  std::vector<std::string> environment{};
  // Where the case cannot run; run_case skips it there, saying why.
  bool needs_non_root = false;        // root reads what a mode forbids
  std::string destination_tmpfs{};    // mount options of a tmpfs on {dst}; mounting it needs root
  std::string_view not_on_windows{};  // why the Windows build cannot show it; empty: it can
  bool windows_only = false;          // only the Windows build can show it
};

void PrintTo(const Case& c, std::ostream* os);

// The usual start: an empty source and destination and an insert file.
std::vector<Node> base_tree(std::vector<Node> more = {});

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }
  // The text with its places as the tool is given them and prints them.
  std::string expand(std::string_view text) const;
  // The same places as this process reaches them, for making the tree.
  std::string host_expand(std::string_view text) const;

 private:
  pagemigrate::testing::TempFolder folder_;
  std::string path_;
};

// The exact bytes the tool should write for these lines.
std::string expected_output(const std::vector<Out>& lines, const TempRoot& root);

// Makes the tree, runs the tool and checks its output, exit status, silence
// on standard error and the whole tree afterwards.
void run_case(const Case& c);
void run_case(const Case& c, const TempRoot& root);

// The failing cases of a table whose failure reading can show: every one
// but a failure to create or write, a full or read-only destination, a lost
// log.
std::vector<Case> failures_a_check_shows(const std::vector<Case>& table);

// Runs the case's input with --check in front of its arguments: it must
// report the case's failure, end with -1 and leave the tree as it was.
void run_check_of(const Case& c);

}  // namespace pagemigrate::e2e
