#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "driver/steps/run_context.h"
#include "platform/work_control.h"

namespace pagemigrate::testing {

/// A log that keeps its lines, so that a run inside a test prints nothing.
class KeptLog final : public Log {
 public:
  bool print_text(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
    return true;
  }
  std::vector<std::string> lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

/// What a run inside a test works with: a stop of its own, which stops
/// too at the interruption the tests raise, and a kept log.
struct TestRun {
  platform::StopToken stop;
  KeptLog log;

  RunContext context(RunObserver& observer = no_observer()) { return {stop, log, observer}; }
};

}  // namespace pagemigrate::testing
