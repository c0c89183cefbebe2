/*
 * Classifies errors for the default retry policy and computes its back-off delay. ShouldRetry
 * honours a request's explicit mark; otherwise it retries errors that IsErrorRetryable or
 * IsErrorThrottle accept. RetryRules picks throttle or ordinary bounds and draws a jittered
 * exponential delay from them. Only service errors are classified: anything AsServiceError rejects
 * is neither retryable, throttling nor expired credentials.
 */
#include "aws/retry.h"

#include "aws/errors.h"
#include "aws/request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string_view>

namespace aws {

namespace {

bool OneOf(std::string_view code, std::initializer_list<std::string_view> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

double Random01() {
  // Each thread seeds its own generator once, so calls need no lock; values fall in [0, 1).
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

}  // namespace

bool IsErrorThrottle(const base::Error& err) {
  const ServiceError* e = AsServiceError(err);
  if (!e) return false;
  // A 429 counts as throttling whatever its code.
  if (e->status == 429) return true;
  return OneOf(e->code, {"Throttling", "ThrottlingException", "ThrottledException",
                         "RequestThrottledException", "TooManyRequestsException",
                         "ProvisionedThroughputExceededException", "TransactionInProgressException",
                         "RequestLimitExceeded", "BandwidthLimitExceeded", "LimitExceededException",
                         "RequestThrottled", "SlowDown", "PriorRequestNotComplete",
                         "EC2ThrottledException"});
}

bool IsErrorExpiredCreds(const base::Error& err) {
  const ServiceError* e = AsServiceError(err);
  return e && OneOf(e->code, {"ExpiredToken", "ExpiredTokenException", "RequestExpired"});
}

bool IsErrorRetryable(const base::Error& err) {
  if (!err) return false;
  const ServiceError* e = AsServiceError(err);
  if (!e) return false;
  // Cancellation is checked first, so a canceled request is never retried, even under a retryable
  // code.
  if (e->code == kErrCanceled) return false;
  if (e->code == kErrRequest) {
    const TransportError* t = AsTransportError(err);
    // A request error without transport detail is retried.
    if (!t) return true;
    using Kind = TransportError::Kind;
    switch (t->kind) {
      case Kind::kCanceled:
      case Kind::kDNS:
      case Kind::kTLS:
        return false;
      case Kind::kReadTimeout:
        return false;  // the service may be working on it: not safe to repeat
      case Kind::kReset:
        // A reset is retried only when the request was not fully sent.
        return !t->request_sent;
      default:
        return true;
    }
  }
  // Expired credentials are retried, and Send expires the credentials before that retry.
  if (IsErrorExpiredCreds(err)) return true;
  // 501 is left out, so Not Implemented is retried only through a code in the list below.
  if (e->status == 500 || e->status == 502 || e->status == 503 || e->status == 504) return true;
  return OneOf(e->code, {"RequestTimeout", "RequestTimeoutException", "InternalError",
                         "InternalFailure", "InternalServerError", "ServiceUnavailable",
                         "ServiceUnavailableException"});
}

bool DefaultRetryer::ShouldRetry(const Request& r) const {
  if (r.retryable.has_value()) return *r.retryable;
  return IsErrorRetryable(r.error) || IsErrorThrottle(r.error);
}

std::chrono::nanoseconds DefaultRetryer::RetryRules(const Request& r) const {
  using std::chrono::nanoseconds;
  bool throttle = IsErrorThrottle(r.error);
  nanoseconds min = throttle ? MinThrottleDelay : MinRetryDelay;
  nanoseconds max = throttle ? MaxThrottleDelay : MaxRetryDelay;
  // Zero bounds select the defaults; throttling uses a 500 ms minimum instead of 30 ms.
  if (min.count() == 0) min = throttle ? nanoseconds(kDefaultMinThrottleDelay) : nanoseconds(kDefaultMinRetryDelay);
  if (max.count() == 0) max = throttle ? nanoseconds(kDefaultMaxThrottleDelay) : nanoseconds(kDefaultMaxRetryDelay);
  // The clamp keeps the ldexp exponent bounded, so the product stays finite before min caps it.
  int n = std::clamp(r.retry_count, 0, 62);
  double cap = std::min(static_cast<double>(max.count()),
                        static_cast<double>(min.count()) * std::ldexp(1.0, n));
  // Non-throttle with retry_count 2: cap = min(300 s, 30 ms × 4) = 120 ms, so the delay falls in
  // [60, 120) ms. Throttle with retry_count 0: cap 500 ms, delay in [250, 500) ms. From
  // retry_count 14, 30 ms × 16384 ≈ 491 s exceeds the cap, so it is 300 s.
  double delay = cap / 2 + Random01() * cap / 2;
  // The conversion truncates toward zero nanoseconds.
  return nanoseconds(static_cast<int64_t>(delay));
}

}  // namespace aws
