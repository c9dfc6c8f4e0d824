#pragma once

// An executor that does nothing but note each call of the walk, one line a
// call, with the source and destination folders shown as {src} and {dst}:
//   open folder {src}\c > {dst}\c           open_folder; " (top)" for the top
//   submit copy {src}\a.png > {dst}\a.png   submit: copy, page or failure
//   submit failure <the report's lines>
//   close end {src}\c > {dst}\c {x,y}       close_folder, with its names
//   wait                                    wait_until_printed
//   list                                    walk_uses_system(true), then false
//   finish

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "driver/steps/executor.h"

namespace pagemigrate::testing {

class RecordingExecutor final : public Executor {
 public:
  RecordingExecutor(std::string source, std::string destination)
      : source_(std::move(source)), destination_(std::move(destination)) {}

  /// Answers STOP at that call, counted from 1; GO_ON at every other.
  void stop_at(std::size_t call) { stop_at_ = call; }
  /// Raises the stop request during that call, and answers it GO_ON.
  void interrupt_at(std::size_t call) { interrupt_at_ = call; }

  const std::vector<std::string>& calls() const { return calls_; }

  Next open_folder(Step step) override { return note("open " + describe(step)); }
  Next submit(Step step) override { return note("submit " + describe(step)); }
  Next close_folder(Step step) override { return note("close " + describe(step)); }
  Next wait_until_printed() override { return note("wait"); }
  void walk_uses_system(bool in_use) override;
  int finish() override;

 private:
  std::string describe(const Step& step) const;
  std::string shown(std::string text) const;
  Next note(std::string call);

  std::string source_;
  std::string destination_;
  std::size_t stop_at_ = 0;
  std::size_t interrupt_at_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace pagemigrate::testing
