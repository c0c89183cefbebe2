/*
 * Runs each task on its own thread under a child context; the first failing task stores its error
 * and cancels the context with it, and Wait joins all threads before cancelling.
 */
#include "base/taskgroup.h"

namespace base {

TaskGroup::TaskGroup(const Context& parent) {
  auto [ctx, cancel] = parent.WithCancelCause();
  ctx_ = std::move(ctx);
  cancel_ = std::move(cancel);
}

TaskGroup::~TaskGroup() { Wait(); }

void TaskGroup::Go(std::function<Error()> task) {
  threads_.emplace_back([this, task = std::move(task)] {
    if (Error err = task()) {
      std::lock_guard lock(mu_);
      if (!first_) {
        first_ = err;
        cancel_(err);
      }
    }
  });
}

Error TaskGroup::Wait() {
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  cancel_(Error());
  std::lock_guard lock(mu_);
  return first_;
}

}  // namespace base
