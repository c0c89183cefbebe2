/*
 * Implements editing and running of handler lists, the choice of retryer, and a request's
 * build-once and send-with-retries sequence. Send builds the request if needed, then loops over
 * attempts. Each attempt restores the built HTTP request, signs, sends and unmarshals it. After a
 * failed attempt, the retry handlers and the retryer decide whether and how long to wait. Complete
 * handlers run on every exit from Send.
 */
#include "aws/request.h"

#include "aws/errors.h"
#include "aws/retry.h"

#include <algorithm>

namespace aws {

void HandlerList::RemoveByName(std::string_view name) {
  std::erase_if(list_, [&](const NamedHandler& h) { return h.name == name; });
}

// Replaces the function of every entry with a matching name and keeps each one's position.
bool HandlerList::SwapNamed(const NamedHandler& h) {
  bool found = false;
  for (auto& item : list_) {
    if (item.name == h.name) {
      item.fn = h.fn;
      found = true;
    }
  }
  return found;
}

std::vector<std::string> HandlerList::Names() const {
  std::vector<std::string> out;
  for (const auto& h : list_) out.push_back(h.name);
  return out;
}

void HandlerList::Run(Request& r) const {
  for (const auto& h : list_) {
    h.fn(r);
    // The error is checked only after each handler, so an error already set before Run does not
    // stop the first handler.
    if (stop_on_error_ && r.error) return;
  }
}

std::shared_ptr<const Retryer> RetryerFor(const Config& config) {
  // A configured retryer is shared; otherwise a new default retryer is made on each call.
  if (config.retryer) return config.retryer;
  return std::make_shared<DefaultRetryer>(
      config.max_retries.value_or(DefaultRetryer::kDefaultMaxRetries));
}

base::Error Request::Build() {
  // Build runs once: later calls return the stored error. Because built is set even after a
  // failure, a failed build is never repeated.
  if (built) return error;
  handlers.validate.Run(*this);
  if (!error) handlers.build.Run(*this);
  built = true;
  return error;
}

base::Error Request::Send() {
  if (!built) Build();
  if (error) {
    handlers.complete.Run(*this);
    return error;
  }
  auto retryer = RetryerFor(config);
  // Each attempt starts from this copy, so headers added by signing or sending in one attempt do
  // not carry over to the next.
  const HttpRequest built_request = http_request;
  for (;;) {
    error = base::Error();
    retryable.reset();
    http_response.reset();
    http_request = built_request;  // each attempt is signed afresh
    attempt_time = Now();
    ++attempts_;
    // Cancellation is checked before every attempt, including the first.
    if (ctx_.Done()) {
      error = NewClientError(kErrCanceled, "request context canceled", ctx_.Err());
      break;
    }
    handlers.sign.Run(*this);
    if (error) break;  // no credentials, or a signing failure: final
    handlers.send.Run(*this);
    if (!error) {
      handlers.unmarshal_meta.Run(*this);
      handlers.validate_response.Run(*this);
      // A failed status reported by validate_response goes to unmarshal_error, which turns the
      // body into a service error; only success is unmarshalled.
      if (error) {
        handlers.unmarshal_error.Run(*this);
      } else {
        handlers.unmarshal.Run(*this);
      }
    }
    if (!error) break;

    handlers.retry.Run(*this);
    // A retry handler may set retryable to force the decision; otherwise the retryer decides.
    if (!retryable.has_value()) retryable = retryer->ShouldRetry(*this);
    handlers.after_retry.Run(*this);
    // With MaxRetries 3, failures at retry_count 0, 1 and 2 are retried and the one at 3 stops,
    // giving at most 4 attempts.
    if (!*retryable || retry_count >= retryer->MaxRetries()) break;
    // Marks the credentials expired before the next attempt signs again.
    if (IsErrorExpiredCreds(error) && config.credentials) config.credentials->Expire();
    retry_delay = retryer->RetryRules(*this);
    // A true result is handled as the context ending during the wait, which ends the call as
    // canceled.
    if (ctx_.WaitFor(retry_delay)) {
      error = NewClientError(kErrCanceled, "request context canceled", ctx_.Err());
      break;
    }
    ++retry_count;
  }
  handlers.complete.Run(*this);
  return error;
}

}  // namespace aws
