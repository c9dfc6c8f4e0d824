#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_case.h"
#include "tests/e2e/tool_runner.h"

namespace pagemigrate::e2e {

// Stands for a message's path or figure to split its text there: no byte
// of a Shift_JIS character is a control character.
inline constexpr char MARK[] = "\x01";

// The figures of an update's closing line, the seconds aside.
struct UpdateFigures {
  int made = 0;
  int replaced = 0;
  int unchanged = 0;
  int removed = 0;
  int extras = 0;
  std::size_t bytes = 0;
};

// A case of an update: a Case whose run may also remove what was there.
struct UpdateCase {
  Case run;
  // Paths under {root} the run removes, with all they held; what `created`
  // names is then put in their place.
  std::vector<std::string> removed{};
  // When given, the run has --summary in front and its log ends with these.
  std::optional<UpdateFigures> summary{};
  // The run leaves the destination as the migration makes it, so a
  // --verify of the same arguments afterwards finds nothing.
  bool complete = false;
};

void PrintTo(const UpdateCase& c, std::ostream* os);

// The arguments with --update in front.
std::vector<std::string> update(std::vector<std::string> args = {"{src}", "{dst}", "{ins}", "2"});

// The closing line with its seconds, LF as CR LF.
std::string update_summary_line(const UpdateFigures& figures, const std::string& seconds);

// The seconds of the last line of out where it is the closing line of
// these figures, as "12.3"; empty where it is not.
std::string summary_seconds(const std::string& last_line, const UpdateFigures& figures);

// Makes the tree, runs the update and checks its log, status, silence on
// standard error and the whole tree under {root}. Against the Windows build
// the bits of what is created are not checked: it gives none.
void run_update_case(const UpdateCase& c);

// --verify with the case's SOURCE DESTINATION INSERT [COUNT] (its options
// dropped) ends with 0 and nothing but its summary.
void expect_verify_clean(const TempRoot& root, const std::vector<std::string>& args);

// What a run of the tool printed, as a readable list of lines.
std::string readable_lines(const std::string& out);

}  // namespace pagemigrate::e2e
