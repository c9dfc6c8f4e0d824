// The time a run takes is modelled as a cost per share of the entries and a
// cost per share of the bytes, fitted by least squares to what each stretch
// between samples did and took, older stretches fading. Where the stretches
// seen all did entries and bytes in one proportion, only that proportion's
// cost is known, and an estimate is made only where what is left is of
// much the same proportion.
#include "driver/status/time_left.h"

#include <algorithm>
#include <cmath>

namespace pagemigrate {
namespace {

// Stretches this many seconds old count for a third as much as new ones.
constexpr double FADING_SECONDS = 5;
// Less than this much of the run's time seen at work, and the rates are
// guesses.
constexpr double SECONDS_SEEN_AT_LEAST = 1;
// The stretches seen tell the two costs apart unless their two shares
// follow each other this closely (the square of their correlation).
constexpr double ONE_PROPORTION = 0.95;
// What is left is of the proportion seen when the two are this close in
// direction (the cosine of the angle between them).
constexpr double SAME_DIRECTION = 0.9;
// Or a tenth of them, in a tree of fewer.
constexpr double ENTRIES_ENOUGH = 30;

}  // namespace

namespace {

double share_of(std::uint64_t done, std::uint64_t total) {
  return total == 0 ? 1 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
}

}  // namespace

void TimeLeft::sample(double seconds, std::uint64_t entries, std::uint64_t entries_total, std::uint64_t bytes,
                      std::uint64_t bytes_total) {
  entries_enough_ = std::min(ENTRIES_ENOUGH, static_cast<double>(entries_total) / 10);
  const double entries_done = share_of(entries, entries_total);
  const double bytes_done = share_of(bytes, bytes_total);
  const double took = seconds - seconds_ + unspent_;
  const double e = std::max(0.0, entries_done - entries_done_);
  const double b = std::max(0.0, bytes_done - bytes_done_);
  seconds_ = seconds;
  entries_done_ = std::max(entries_done_, entries_done);
  bytes_done_ = std::max(bytes_done_, bytes_done);
  if (e == 0 && b == 0) {
    unspent_ = took;
    return;
  }
  unspent_ = 0;
  const double kept = std::exp(-took / FADING_SECONDS);
  for (double* sum : {&observed_, &ee_, &eb_, &bb_, &et_, &bt_, &e_, &b_, &entries_seen_}) *sum *= kept;
  entries_seen_ += e * static_cast<double>(entries_total);
  observed_ += took;
  ee_ += e * e;
  eb_ += e * b;
  bb_ += b * b;
  et_ += e * took;
  bt_ += b * took;
  e_ += e;
  b_ += b;
}

std::optional<double> TimeLeft::seconds_left() const {
  if (observed_ < SECONDS_SEEN_AT_LEAST) return std::nullopt;
  const double entries_left = 1 - std::min(entries_done_, 1.0);
  const double bytes_left = 1 - std::min(bytes_done_, 1.0);
  if (entries_left == 0 && bytes_left == 0) return 0;
  const double det = ee_ * bb_ - eb_ * eb_;
  // The cost of an entry is known once a fair number were seen: a few may
  // be the ends of large files.
  const bool entries_known = entries_seen_ >= entries_enough_;
  if (entries_known && ee_ > 0 && bb_ > 0 && eb_ * eb_ < ONE_PROPORTION * ee_ * bb_ && det > 0) {
    double per_entries = (bb_ * et_ - eb_ * bt_) / det;
    double per_bytes = (ee_ * bt_ - eb_ * et_) / det;
    // Neither costs less than nothing: the other then explains it all.
    if (per_entries < 0) {
      per_entries = 0;
      per_bytes = bt_ / bb_;
    } else if (per_bytes < 0) {
      per_bytes = 0;
      per_entries = et_ / ee_;
    }
    return per_entries * entries_left + per_bytes * bytes_left;
  }
  // One proportion seen: its cost along that direction.
  const double length = std::hypot(e_, b_);
  const double left = std::hypot(entries_left, bytes_left);
  const double de = e_ / length;
  const double db = b_ / length;
  const double along = entries_left * de + bytes_left * db;
  if (along < SAME_DIRECTION * left) return std::nullopt;
  const double ss = ee_ * de * de + 2 * eb_ * de * db + bb_ * db * db;
  const double st = et_ * de + bt_ * db;
  if (ss <= 0) return std::nullopt;
  return st / ss * along;
}

}  // namespace pagemigrate
