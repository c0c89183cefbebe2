/*
 * Implements Error values as shared immutable records. Each record holds the message, a wrapped
 * cause, an optional detail and the return addresses captured when it was made. An ok Error holds
 * no record, so its accessors return shared static empty values. Wrap and WrapWithDetail build a
 * new record whose message joins the wrapper text and the cause's message.
 */
#include "base/error.h"

#include <array>
#include <vector>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define VOLRUN_HAVE_BACKTRACE 1
#endif

namespace base {

ErrorDetail::~ErrorDetail() = default;

namespace {

constexpr int kMaxFrames = 32;

std::vector<void*> CaptureStack() {
#ifdef VOLRUN_HAVE_BACKTRACE
  std::array<void*, kMaxFrames> frames;
  // At most 32 frames are kept; without execinfo.h the stack stays empty.
  int n = backtrace(frames.data(), kMaxFrames);
  // Skip this function and the Error constructor or wrapper.
  int skip = n > 2 ? 2 : 0;
  return std::vector<void*>(frames.begin() + skip, frames.begin() + n);
#else
  return {};
#endif
}

// Function-local statics give references that stay valid for the program's life, so message() and
// cause() can return by reference even for an ok Error.
const std::string& EmptyString() {
  static const std::string empty;
  return empty;
}

const Error& OkError() {
  static const Error ok;
  return ok;
}

}  // namespace

struct Error::Rep {
  std::string message;
  Error cause;
  std::shared_ptr<const ErrorDetail> detail;
  std::vector<void*> stack;
};

Error::Error(std::string message) : Error(std::move(message), nullptr) {}

Error::Error(std::string message, std::shared_ptr<const ErrorDetail> detail)
    : rep_(std::make_shared<const Rep>(
          Rep{std::move(message), Error(), std::move(detail), CaptureStack()})) {}

const std::string& Error::message() const noexcept {
  return rep_ ? rep_->message : EmptyString();
}

const Error& Error::cause() const noexcept { return rep_ ? rep_->cause : OkError(); }

const ErrorDetail* Error::detail() const noexcept {
  return rep_ ? rep_->detail.get() : nullptr;
}

const Error& Error::root() const noexcept {
  const Error* e = this;
  while (e->cause()) e = &e->cause();
  return *e;
}

std::span<void* const> Error::stack() const noexcept {
  if (!rep_) return {};
  return std::span<void* const>(rep_->stack.data(), rep_->stack.size());
}

Error WrapWithDetail(Error cause, std::string_view message,
                     std::shared_ptr<const ErrorDetail> detail) {
  // Wrapping an ok Error returns it unchanged, without making a record or capturing a stack.
  if (!cause) return cause;
  std::string full;
  full.reserve(message.size() + 2 + cause.message().size());
  // For example, wrapping "bucket b not found" with "lister" gives "lister: bucket b not found".
  full.append(message).append(": ").append(cause.message());
  Error e;
  e.rep_ = std::make_shared<const Error::Rep>(
      Error::Rep{std::move(full), std::move(cause), std::move(detail), CaptureStack()});
  return e;
}

Error Wrap(Error cause, std::string_view message) {
  return WrapWithDetail(std::move(cause), message, nullptr);
}

}  // namespace base
