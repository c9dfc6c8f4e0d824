/*
 * Gives callers an observer that drops whatever it is told; the one instance, made at the first
 * call, has no state for threads to share.
 */
#include "driver/steps/run_observer.h"

namespace pagemigrate {
namespace {

class NoObserver final : public RunObserver {
 public:
  void source_bytes_taken_in(std::uint64_t) override {}
  void other_bytes_read(std::uint64_t) override {}
  void bytes_written(std::uint64_t) override {}
  void entry_worked() override {}
  void entry_printed() override {}
};

}  // namespace

RunObserver& no_observer() {
  static NoObserver none;
  return none;
}

}  // namespace pagemigrate
