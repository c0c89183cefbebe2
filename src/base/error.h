// Error values: a message, an optional cause and the call stack where the
// error was made. The stack is kept for debugging and never printed.
//
//   base::Error err = base::Errorf("bucket {} not found", name);
//   return base::Wrap(err, "failed to list objects from S3");
//   // message: "failed to list objects from S3: bucket b not found"
//
// A default-constructed Error means "no error"; `if (err)` tests for failure.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// Typed information an error can carry besides its message (an AWS error
// code, a validation failure, ...). Find it anywhere in a chain with As<T>().
class ErrorDetail {
 public:
  virtual ~ErrorDetail();
};

class Error {
 public:
  Error() noexcept = default;
  // A new error with the given message and the caller's stack.
  explicit Error(std::string message);
  Error(std::string message, std::shared_ptr<const ErrorDetail> detail);

  // True when this holds a failure.
  explicit operator bool() const noexcept { return rep_ != nullptr; }
  bool ok() const noexcept { return rep_ == nullptr; }

  // The full message: for a wrapped error "wrapper: cause". Empty when ok().
  const std::string& message() const noexcept;
  // The wrapped error, or an ok Error when there is none.
  const Error& cause() const noexcept;
  // The detail attached to this link of the chain (not its causes).
  const ErrorDetail* detail() const noexcept;
  // The first detail of type T along the chain, outermost first.
  template <class T>
  const T* As() const noexcept {
    for (const Error* e = this; *e; e = &e->cause()) {
      if (auto* d = dynamic_cast<const T*>(e->detail())) return d;
    }
    return nullptr;
  }
  // The innermost error of the chain (this one when nothing is wrapped).
  const Error& root() const noexcept;
  // Return addresses captured where the error was made or wrapped.
  std::span<void* const> stack() const noexcept;

  friend Error Wrap(Error cause, std::string_view message);
  friend Error WrapWithDetail(Error cause, std::string_view message,
                              std::shared_ptr<const ErrorDetail> detail);

 private:
  struct Rep;
  std::shared_ptr<const Rep> rep_;
};

// Wraps `cause`: the message becomes "message: cause". Wrapping an ok Error
// yields an ok Error, so `return Wrap(f(), "...")` is safe.
Error Wrap(Error cause, std::string_view message);
Error WrapWithDetail(Error cause, std::string_view message,
                     std::shared_ptr<const ErrorDetail> detail);

// A new error whose message is formatted with {fmt}.
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
Error Wrapf(Error cause, fmt::format_string<Args...> format, Args&&... args) {
  return Wrap(std::move(cause), fmt::format(format, std::forward<Args>(args)...));
}

// A value or the error that prevented it.
template <class T>
class ErrorOr {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>);

 public:
  ErrorOr(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  ErrorOr(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error; an ok Error when a value is held.
  Error error() const {
    if (ok()) return Error();
    return std::get<1>(v_);
  }

 private:
  std::variant<T, Error> v_;
};

}  // namespace base

// An error formats as its message, like %v.
template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const base::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
