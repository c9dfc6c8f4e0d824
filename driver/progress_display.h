#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace pagemigrate {

enum class ProgressWhen {
  AUTO,    // when standard error is a terminal and standard output is not
  ALWAYS,  // whenever standard error is a terminal
  NEVER,
};

/// Decides, once at the start, whether runs draw a status line.
void choose_progress(ProgressWhen when);

/// What the status line counts: steps the walk decided, steps printed, and
/// whether the walk has decided them all. Cheap enough for every step.
void note_step_decided();
void note_step_printed();
void note_walk_over();

/// While it lives, and where the choice says so, one status line on
/// standard error is redrawn about ten times a second; it is cleared when
/// it goes. No write of it ever waits: one the terminal cannot take at once
/// is dropped.
class ProgressDisplay {
 public:
  ProgressDisplay();
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

 private:
  void redraw_until_stopped();

  std::mutex mutex_;
  std::condition_variable stop_asked_;
  bool stopping_ = false;
  std::thread drawer_;
};

}  // namespace pagemigrate
