/*
 * Keeps one process-wide slot for the invocation being handled. InvocationScope fills the context
 * and metric sink under a mutex, and its destructor clears both. A present context is what marks
 * being inside the wrapper.
 */
#include "observability/serverless.h"

#include <mutex>
#include <optional>

namespace serverless {

namespace {

struct State {
  std::mutex mu;
  std::optional<base::Context> ctx;
  std::function<void(const Metric&)> sink;
};

State& Global() {
  static State s;
  return s;
}

}  // namespace

bool InsideWrapper() {
  std::lock_guard lock(Global().mu);
  return Global().ctx.has_value();
}

base::Context CurrentContext() {
  std::lock_guard lock(Global().mu);
  return Global().ctx.value_or(base::Context::Background());
}

void Distribution(const std::string& name, double value, const std::vector<std::string>& tags) {
  std::function<void(const Metric&)> sink;
  {
    std::lock_guard lock(Global().mu);
    if (!Global().ctx) return;
    sink = Global().sink;
  }
  // The sink runs after the lock is released, so it may call back into these functions without
  // deadlocking on the non-recursive mutex.
  if (sink) sink(Metric{name, value, tags});
}

InvocationScope::InvocationScope(base::Context ctx, std::function<void(const Metric&)> sink) {
  std::lock_guard lock(Global().mu);
  Global().ctx = std::move(ctx);
  Global().sink = std::move(sink);
}

InvocationScope::~InvocationScope() {
  std::lock_guard lock(Global().mu);
  Global().ctx.reset();
  Global().sink = nullptr;
}

}  // namespace serverless
