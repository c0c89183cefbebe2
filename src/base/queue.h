// A bounded multi-producer, multi-consumer queue that can be closed, with
// waits that end when a context is cancelled.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "base/context.h"

namespace base {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

  // Waits for room, then adds `value`. False (nothing added) when `ctx` is
  // cancelled first or the queue is closed.
  bool Push(T value, const Context& ctx) {
    std::unique_lock lock(mu_);
    if (!closed_ && items_.size() >= capacity_) {
      lock.unlock();
      auto reg = ctx.AfterCancel([this] { Wake(); });
      lock.lock();
      not_full_.wait(lock, [&] { return closed_ || items_.size() < capacity_ || ctx.Done(); });
      lock.unlock();
      reg = {};
      lock.lock();
    }
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(value));
    not_empty_.notify_one();
    return true;
  }

  // The next value; nothing when the queue is closed and drained, or when
  // `ctx` is cancelled before a value arrives.
  std::optional<T> Pop(const Context& ctx) {
    std::unique_lock lock(mu_);
    if (items_.empty() && !closed_) {
      lock.unlock();
      auto reg = ctx.AfterCancel([this] { Wake(); });
      lock.lock();
      not_empty_.wait(lock, [&] { return closed_ || !items_.empty() || ctx.Done(); });
      lock.unlock();
      reg = {};
      lock.lock();
    }
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return value;
  }

  // No more values will be added; consumers drain what is left.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  void Wake() {
    // Taking the lock orders the wake-up after the waiter's predicate check.
    { std::lock_guard lock(mu_); }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable not_empty_, not_full_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace base
