#include "driver/executor.h"

namespace pagemigrate {

std::unique_ptr<Executor> parallel_executor(const StepSettings& settings, unsigned) {
  return sequential_executor(settings);
}

}  // namespace pagemigrate
