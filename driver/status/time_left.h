#pragma once

#include <cstdint>
#include <optional>

namespace pagemigrate {

/// How long a run has left, from how fast it went so far through the two
/// things that cost it time: entries, each with its opening and making, and
/// bytes. Both are told as shares of the tree's totals done, so that a large
/// file and a crowd of small ones are each weighed by what they cost. Recent
/// going counts most. No estimate where what is left is of a kind the run has
/// not yet shown the cost of (the files after a large one, say).
class TimeLeft {
 public:
  /// What was done by seconds into the run, of the totals.
  void sample(double seconds, std::uint64_t entries_done, std::uint64_t entries_total, std::uint64_t bytes_done,
              std::uint64_t bytes_total);
  std::optional<double> seconds_left() const;

 private:
  double seconds_ = 0;
  double entries_done_ = 0;
  double bytes_done_ = 0;
  // Time gone by since the last sample that showed work done: a pause is
  // part of what the work after it cost.
  double unspent_ = 0;
  double observed_ = 0;  // seconds of work in the sums, decayed alike
  // Decayed sums of products of the shares done between samples (e, b)
  // and the time they took (t).
  double ee_ = 0;
  double eb_ = 0;
  double bb_ = 0;
  double et_ = 0;
  double bt_ = 0;
  double e_ = 0;  // of the shares alone, for the direction of the work seen
  double b_ = 0;
  double entries_seen_ = 0;  // decayed alike
  double entries_enough_ = 0;
};

}  // namespace pagemigrate
