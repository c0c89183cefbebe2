/*
 * Implements cancellable contexts and value chains. Each cancellable context owns a CancelState
 * holding the done flag, the error, a condition variable for waiters, weak links to child states
 * and registered callbacks. Cancel marks the state done once, wakes waiters, runs the callbacks
 * and then cancels the children. Values form an immutable list searched from newest to oldest, so
 * a child shares its parent's values without copying them.
 */
#include "base/context.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace base {

const char kContextCanceled[] = "context canceled";

struct Context::CancelState {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Error err;
  std::vector<std::weak_ptr<CancelState>> children;
  std::vector<std::pair<uint64_t, std::function<void()>>> callbacks;
  uint64_t next_id = 1;

  // Only the first call has any effect. The lists are swapped out under the lock and processed
  // after it, so callbacks and child cancellation run without holding this mutex.
  void Cancel(Error cause) {
    std::vector<std::weak_ptr<CancelState>> kids;
    std::vector<std::pair<uint64_t, std::function<void()>>> calls;
    {
      std::lock_guard lock(mu);
      if (done) return;
      done = true;
      // Without a cause the error is "context canceled"; children receive this same error.
      err = cause ? std::move(cause) : Error(kContextCanceled);
      kids.swap(children);
      calls.swap(callbacks);
    }
    cv.notify_all();
    for (auto& [id, call] : calls) call();
    for (auto& weak : kids) {
      // Children that were already destroyed are skipped through their weak pointers.
      if (auto kid = weak.lock()) kid->Cancel(err);
    }
  }
};

struct Context::ValueNode {
  const void* key;
  std::shared_ptr<const void> value;
  std::shared_ptr<const ValueNode> parent;
};

Context Context::Background() { return Context(); }

std::pair<Context, std::function<void(Error)>> Context::WithCancelCause() const {
  Context child = *this;
  // The child always gets its own state, even when derived from Background, so the returned
  // function can cancel it.
  child.cancel_ = std::make_shared<CancelState>();
  if (cancel_) {
    Error parent_err;
    {
      std::lock_guard lock(cancel_->mu);
      // A parent that is already done cancels the child at once with the parent's error, after the
      // parent's lock is released.
      if (cancel_->done) {
        parent_err = cancel_->err;
      } else {
        // Drop registrations of children that are gone, so a long-lived
        // parent does not grow without bound.
        std::erase_if(cancel_->children, [](const auto& w) { return w.expired(); });
        cancel_->children.push_back(child.cancel_);
      }
    }
    if (parent_err) child.cancel_->Cancel(parent_err);
  }
  // The function holds only a weak pointer, so it does not keep the state alive; calling it after
  // every copy of the context is gone does nothing.
  std::weak_ptr<CancelState> weak = child.cancel_;
  return {child, [weak](Error cause) {
            if (auto state = weak.lock()) state->Cancel(std::move(cause));
          }};
}

std::pair<Context, Context::CancelFunc> Context::WithCancel() const {
  auto [ctx, cancel] = WithCancelCause();
  // Cancelling with an ok Error gives the "context canceled" error.
  return {ctx, [cancel = std::move(cancel)] { cancel(Error()); }};
}

Context Context::WithValue(const void* key, std::shared_ptr<const void> value) const {
  Context child = *this;
  // A later WithValue with the same key shadows earlier ones, because RawValue finds the newest
  // node first.
  child.values_ = std::make_shared<const ValueNode>(ValueNode{key, std::move(value), values_});
  return child;
}

const void* Context::RawValue(const void* key) const {
  for (const ValueNode* n = values_.get(); n; n = n->parent.get()) {
    if (n->key == key) return n->value.get();
  }
  return nullptr;
}

bool Context::Done() const {
  if (!cancel_) return false;
  std::lock_guard lock(cancel_->mu);
  return cancel_->done;
}

Error Context::Err() const {
  if (!cancel_) return Error();
  std::lock_guard lock(cancel_->mu);
  return cancel_->done ? cancel_->err : Error();
}

bool Context::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
  if (!cancel_) {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    // With no cancel state the context can never be done, so this sleeps until the deadline; the
    // predicate that is always false keeps it waiting through spurious wakeups.
    cv.wait_until(lock, deadline, [] { return false; });
    return false;
  }
  std::unique_lock lock(cancel_->mu);
  // Returns the predicate's value at return: true if the context became done, false if the
  // deadline passed first.
  return cancel_->cv.wait_until(lock, deadline, [&] { return cancel_->done; });
}

Context::Registration Context::AfterCancel(std::function<void()> callback) const {
  Registration reg;
  if (!cancel_) return reg;
  {
    std::lock_guard lock(cancel_->mu);
    if (!cancel_->done) {
      reg.state_ = cancel_;
      // Ids start at 1 and are never reused, so Release removes only this entry; id 0 marks an
      // empty registration.
      reg.id_ = cancel_->next_id++;
      cancel_->callbacks.emplace_back(reg.id_, std::move(callback));
      return reg;
    }
  }
  // Reached only when the context is already done. The callback runs after the lock is dropped,
  // and the empty registration returned makes a later release do nothing.
  callback();
  return reg;
}

void Context::Registration::Release() noexcept {
  // If the state is already gone, there is nothing to remove.
  if (auto state = state_.lock()) {
    std::lock_guard lock(state->mu);
    std::erase_if(state->callbacks, [this](const auto& entry) { return entry.first == id_; });
  }
  state_.reset();
  id_ = 0;
}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Context::Registration::~Registration() { Release(); }

bool Context::WaitFor(std::chrono::nanoseconds timeout) const {
  auto now = std::chrono::steady_clock::now();
  // now + timeout could overflow the clock's range, so any timeout at or beyond the remaining
  // headroom waits until time_point::max().
  auto limit = std::chrono::steady_clock::time_point::max() - now;
  return WaitUntil(timeout >= limit ? std::chrono::steady_clock::time_point::max() : now + timeout);
}

}  // namespace base
