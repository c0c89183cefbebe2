/*
 * Settles the run's AWS settings: the region flows between flag and session, the account falls
 * back to the caller identity, and the start and summary lines are formatted.
 */
#include "volrun/session_setup.h"

#include "aws/sts.h"
#include "awssession/awssession.h"

#include <fmt/format.h>

#include "base/text.h"

namespace volrun {

base::ErrorOr<aws::Session> NewRunSession() { return awssession::New(); }

void SettleRegion(aws::Session& session, std::string& region) {
  if (!region.empty()) {
    session.config.region = region;
  } else {
    region = session.config.Region();
  }
}

base::Error SettleAccount(const aws::Session& session, std::string& account) {
  // A given account is kept without any STS call.
  if (!account.empty()) return {};
  aws::sts::Client sts(session);
  auto identity = sts.GetCallerIdentity();
  // On failure `account` is left as it was.
  if (!identity.ok()) {
    return base::Wrap(identity.error(), "failed to get caller identity");
  }
  account = identity->Account;
  return {};
}

std::string StartLine(uint64_t limit, std::string_view s3path, std::string_view bucket_region,
                      std::string_view topic, std::string_view region) {
  // A zero limit means no limit, so the count is left out.
  if (limit != 0) {
    return fmt::format("sending {} files from {} in {} to {} in {}", limit, s3path, bucket_region,
                       topic, region);
  }
  return fmt::format("sending files from {} in {} to {} in {}", s3path, bucket_region, topic, region);
}

std::string SummaryLine(uint64_t files, uint64_t bytes, std::string_view topic,
                        std::string_view region, std::chrono::nanoseconds elapsed) {
  // Bytes over 1048576 give mebibytes: 5242880 bytes print as 5.00MB.
  float megabytes = static_cast<float>(bytes) / 1048576.0f;
  return fmt::format("sent {} files ({:.2f}MB) to {} ({}) in {}", files, megabytes, topic, region,
                     base::Elapsed(elapsed));
}

}  // namespace volrun
