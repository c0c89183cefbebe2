// A group of tasks, each on its own thread, sharing a context that is
// cancelled at the first error any task returns.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/context.h"

namespace base {

class TaskGroup {
 public:
  explicit TaskGroup(const Context& parent);
  ~TaskGroup();  // waits for the tasks still running
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // The group's context: done at the first error, or when Wait returns.
  const Context& context() const { return ctx_; }

  void Go(std::function<Error()> task);

  // Waits for every task, cancels the context, and returns the first error.
  Error Wait();

 private:
  Context ctx_;
  std::function<void(Error)> cancel_;
  std::mutex mu_;
  Error first_;
  std::vector<std::thread> threads_;
};

}  // namespace base
