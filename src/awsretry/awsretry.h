// A retry policy that also retries requests whose connection was reset or
// whose I/O deadline passed, which the default policy treats as final.
#pragma once

#include "aws/retry.h"
#include "aws/session.h"

namespace awsretry {

struct ConnectionErrRetryer : aws::DefaultRetryer {
  ConnectionErrRetryer() = default;
  explicit ConnectionErrRetryer(int max_retries) : aws::DefaultRetryer(max_retries) {}

  // Yes for errors mentioning "connection reset by peer" or "i/o timeout",
  // else the default policy's answer. MaxRetries and RetryRules are the
  // default policy's, with this record's settings.
  bool ShouldRetry(const aws::Request& r) const override;
};

// A copy of `session` with maximum retries `max_retries` and a
// ConnectionErrRetryer of that many retries; handlers are copied along.
aws::Session SessionWithConnectionErrRetryer(const aws::Session& session, int max_retries);

}  // namespace awsretry
