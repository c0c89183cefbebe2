/*
 * Adds retries for connection resets and I/O timeouts on top of the default retry policy, and
 * builds sessions that use this policy.
 */
#include "awsretry/awsretry.h"

#include "aws/request.h"

namespace awsretry {

bool ConnectionErrRetryer::ShouldRetry(const aws::Request& r) const {
  // Matching is by substring of the full message, so a wrapped error still matches; other errors
  // go to the default policy.
  if (r.error) {
    const std::string& msg = r.error.message();
    if (msg.find("connection reset by peer") != std::string::npos) return true;
    if (msg.find("i/o timeout") != std::string::npos) return true;
  }
  return aws::DefaultRetryer::ShouldRetry(r);
}

aws::Session SessionWithConnectionErrRetryer(const aws::Session& session, int max_retries) {
  aws::Config cfg;
  cfg.max_retries = max_retries;
  cfg.retryer = std::make_shared<ConnectionErrRetryer>(max_retries);
  return session.Copy({cfg});
}

}  // namespace awsretry
