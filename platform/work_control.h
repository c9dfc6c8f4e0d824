#pragma once

// What the work in hand is given by whoever runs it: when to stop, and
// where to count the bytes it reads and writes. Copies and pages poll and count only
// through these, so that no run's state lives in the process.

#include <atomic>
#include <cstdint>

namespace pagemigrate::platform {

/// Whether the work in hand is to stop where it is: once its owner
/// abandons it, for work whose outcome is to be taken back anyway, or once
/// the token it was made within stops; one made within none stops at an
/// interruption asked of the process. Any thread may look, cheaply enough
/// for any loop; only the owner abandons.
class StopToken {
 public:
  StopToken() = default;
  explicit StopToken(const StopToken& within) : within_(&within) {}
  StopToken& operator=(const StopToken&) = delete;

  bool stop_requested() const;
  /// True to have the work in hand stop; false again once it is over.
  void abandon_work(bool abandon) { abandoned_.store(abandon, std::memory_order_relaxed); }

 private:
  const StopToken* within_ = nullptr;
  std::atomic<bool> abandoned_{false};
};

/// Where copies, pages and the modes that only read add the bytes they
/// handle, as they go, from any thread.
class ByteSink {
 public:
  /// Bytes of a step's source taken in: read, or passed over as a hole.
  virtual void source_bytes_taken_in(std::uint64_t bytes) = 0;
  /// Bytes read from anything but a step's source: a file compared with it.
  virtual void other_bytes_read(std::uint64_t bytes) = 0;
  virtual void bytes_written(std::uint64_t bytes) = 0;

  void copied(std::uint64_t bytes) {
    source_bytes_taken_in(bytes);
    bytes_written(bytes);
  }

 protected:
  ~ByteSink() = default;
};

/// Counts nothing.
ByteSink& bytes_not_counted();

/// What a piece of work is handed.
struct WorkControl {
  const StopToken& stop;
  ByteSink& bytes;

  bool stop_requested() const { return stop.stop_requested(); }
};

/// For work done outside any run's executor (a lone page, a benchmark): it
/// stops at an interruption only, and its bytes are counted nowhere.
const WorkControl& standalone_work();

}  // namespace pagemigrate::platform
