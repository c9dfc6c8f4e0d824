#include "driver/executor.h"

namespace pagemigrate {
namespace {

class SequentialExecutor final : public Executor {
 public:
  explicit SequentialExecutor(const StepSettings& settings) : settings_(settings) {}

  int submit(Step step) override {
    print_progress(step);
    perform(step, settings_);
    print_outcome(step);
    return step.status;
  }

  int make_folder(Step step) override { return submit(std::move(step)); }

  int folder_done(Step step, int walk_status) override {
    perform(step, settings_);
    if (walk_status != OK) return walk_status;
    print_outcome(step);
    return step.status;
  }

  int settle() override { return OK; }

  int finish(int walk_status) override { return walk_status; }

 private:
  StepSettings settings_;
};

}  // namespace

std::unique_ptr<Executor> sequential_executor(const StepSettings& settings) {
  return std::make_unique<SequentialExecutor>(settings);
}

}  // namespace pagemigrate
