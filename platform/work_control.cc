/*
 * Works out whether the work in hand must stop, by asking a token and then those it was made
 * within, and supplies the shared sink and control for work that no run owns.
 */
#include "platform/work_control.h"

#include "platform/platform.h"

namespace pagemigrate::platform {
namespace {

class NoCount final : public ByteSink {
 public:
  void source_bytes_taken_in(std::uint64_t) override {}
  void other_bytes_read(std::uint64_t) override {}
  void bytes_written(std::uint64_t) override {}
};

}  // namespace

bool StopToken::stop_requested() const {
  if (abandoned_.load(std::memory_order_relaxed)) return true;
  return within_ ? within_->stop_requested() : interruption_requested();
}

ByteSink& bytes_not_counted() {
  static NoCount none;
  return none;
}

const WorkControl& standalone_work() {
  // Never abandoned: only an interruption stops it.
  static const StopToken never_abandoned;
  // WorkControl holds references, so the token and the sink are statics too.
  static const WorkControl alone{never_abandoned, bytes_not_counted()};
  return alone;
}

}  // namespace pagemigrate::platform
