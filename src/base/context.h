// Request contexts: cancellation that flows from a parent to its children,
// and values carried along a call (a tracing span, a logger).
//
//   auto [ctx, cancel] = base::Context::Background().WithCancel();
//   ... ctx.Done() / ctx.WaitFor(delay) / ctx.Value<Span>(&kSpanKey) ...
//   cancel();   // ctx and every context derived from it are done
//
// Contexts are cheap handles: copies share the same state; all operations
// are safe from any thread.
#pragma once

#include "base/error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace base {

// The error of a context that was cancelled without a cause.
extern const char kContextCanceled[];  // "context canceled"

class Context {
 public:
  struct CancelState;
  struct ValueNode;
  using CancelFunc = std::function<void()>;

  // Never cancelled, carries no values.
  static Context Background();

  // A child that is done when `cancel` is called or this context is done.
  std::pair<Context, CancelFunc> WithCancel() const;
  // A child carrying `value` under `key` (compared by address).
  Context WithValue(const void* key, std::shared_ptr<const void> value) const;

  // The value stored under `key` by this context or an ancestor, or null.
  template <class T>
  const T* Value(const void* key) const {
    return static_cast<const T*>(RawValue(key));
  }

  bool Done() const;
  // An ok Error while not done; "context canceled" (or the cancel cause) after.
  Error Err() const;
  // Waits until the context is done or `timeout` has passed; true when done.
  bool WaitFor(std::chrono::nanoseconds timeout) const;
  // Waits until the context is done or the steady clock reaches `deadline`.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

  // Runs `callback` once when the context is done (at once, on this thread,
  // if it already is), until the returned registration is destroyed. The
  // callback runs on the cancelling thread and must not block.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept;
    ~Registration();

   private:
    friend class Context;
    void Release() noexcept;
    std::weak_ptr<CancelState> state_;
    uint64_t id_ = 0;
  };
  [[nodiscard]] Registration AfterCancel(std::function<void()> callback) const;

  // Cancels with a cause; for task groups that cancel on the first error.
  std::pair<Context, std::function<void(Error)>> WithCancelCause() const;

 private:
  const void* RawValue(const void* key) const;

  std::shared_ptr<CancelState> cancel_;  // null: never done
  std::shared_ptr<const ValueNode> values_;
};

}  // namespace base
