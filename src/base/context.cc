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

  void Cancel(Error cause) {
    std::vector<std::weak_ptr<CancelState>> kids;
    {
      std::lock_guard lock(mu);
      if (done) return;
      done = true;
      err = cause ? std::move(cause) : Error(kContextCanceled);
      kids.swap(children);
    }
    cv.notify_all();
    for (auto& weak : kids) {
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
  child.cancel_ = std::make_shared<CancelState>();
  if (cancel_) {
    Error parent_err;
    {
      std::lock_guard lock(cancel_->mu);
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
  std::weak_ptr<CancelState> weak = child.cancel_;
  return {child, [weak](Error cause) {
            if (auto state = weak.lock()) state->Cancel(std::move(cause));
          }};
}

std::pair<Context, Context::CancelFunc> Context::WithCancel() const {
  auto [ctx, cancel] = WithCancelCause();
  return {ctx, [cancel = std::move(cancel)] { cancel(Error()); }};
}

Context Context::WithValue(const void* key, std::shared_ptr<const void> value) const {
  Context child = *this;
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

bool Context::WaitFor(std::chrono::nanoseconds timeout) const {
  if (!cancel_) {
    // Nothing can cancel it: just sleep.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, timeout, [] { return false; });
    return false;
  }
  std::unique_lock lock(cancel_->mu);
  return cancel_->cv.wait_for(lock, timeout, [&] { return cancel_->done; });
}

}  // namespace base
