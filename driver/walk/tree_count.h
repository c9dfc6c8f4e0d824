#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "driver/steps/run_observer.h"
#include "platform/work_control.h"

namespace pagemigrate {

/// Counts, on a thread of its own, the entries a walk of source_dir would
/// meet and the bytes of its files, entering what the walk enters: not the
/// destination, no folder twice on one way down, no link that leads into
/// the destination. It runs on the time the run leaves over, so as never to
/// slow it, reads the source only, holds at most one handle (a
/// listing's, while it reads that listing) and hands counted the total once
/// it has it. A listing refused for want of handles is tried again shortly.
class TreeCount {
 public:
  using Counted = std::function<void(const TreeTotal&)>;

  /// Counts once start_after has passed: a run over by then has no use for
  /// its total, and is not slowed by it. Ends where run_stop stops.
  TreeCount(std::string source_dir, std::string destination_dir, const platform::StopToken& run_stop, Counted counted,
            std::chrono::milliseconds start_after = std::chrono::milliseconds(0));
  ~TreeCount();
  TreeCount(const TreeCount&) = delete;
  TreeCount& operator=(const TreeCount&) = delete;

  /// False when no thread could be had: there is no total then.
  bool start();
  /// Ends the count where it is, for good, and returns once it holds no
  /// handle. True when it was counting, and so may have held one.
  bool stop();

 private:
  void count();
  // False once stopped before the time to start.
  bool wait_to_start();

  const std::string source_dir_;
  const std::string destination_dir_;
  const platform::StopToken& run_stop_;
  const Counted counted_;
  const std::chrono::milliseconds start_after_;
  std::mutex waiting_;
  std::condition_variable stop_asked_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> counting_{false};
  // Held by the count while it holds a handle.
  std::mutex holding_;
  std::thread thread_;
};

}  // namespace pagemigrate
