// Retry policies. The default policy retries transport failures that
// cannot have reached the service, 5xx answers, throttling and expired
// credentials, with exponential back-off and jitter.
#pragma once

#include "base/error.h"

#include <chrono>

namespace aws {

class Request;

class Retryer {
 public:
  virtual ~Retryer() = default;
  virtual bool ShouldRetry(const Request& r) const = 0;
  virtual int MaxRetries() const = 0;
  virtual std::chrono::nanoseconds RetryRules(const Request& r) const = 0;
};

class DefaultRetryer : public Retryer {
 public:
  static constexpr int kDefaultMaxRetries = 3;
  static constexpr std::chrono::milliseconds kDefaultMinRetryDelay{30};
  static constexpr std::chrono::milliseconds kDefaultMinThrottleDelay{500};
  static constexpr std::chrono::seconds kDefaultMaxRetryDelay{300};
  static constexpr std::chrono::seconds kDefaultMaxThrottleDelay{300};

  // Retries after the first attempt.
  int NumMaxRetries = kDefaultMaxRetries;
  // Zero delays select the defaults above.
  std::chrono::nanoseconds MinRetryDelay{0};
  std::chrono::nanoseconds MinThrottleDelay{0};
  std::chrono::nanoseconds MaxRetryDelay{0};
  std::chrono::nanoseconds MaxThrottleDelay{0};

  DefaultRetryer() = default;
  explicit DefaultRetryer(int max_retries) : NumMaxRetries(max_retries) {}

  // The request's own mark when set; else retryable or throttling errors.
  bool ShouldRetry(const Request& r) const override;
  int MaxRetries() const override { return NumMaxRetries; }
  // Exponential back-off with jitter: a random delay between half and all
  // of min(max, min * 2^retries), with the throttle delays for throttling.
  std::chrono::nanoseconds RetryRules(const Request& r) const override;
};

// Error classes of the default policy. Canceled requests are never retried.
bool IsErrorRetryable(const base::Error& err);
bool IsErrorThrottle(const base::Error& err);
bool IsErrorExpiredCreds(const base::Error& err);

}  // namespace aws
