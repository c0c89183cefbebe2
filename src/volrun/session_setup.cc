#include "volrun/session_setup.h"

#include "aws/sts.h"
#include "awssession/awssession.h"

#include <fmt/format.h>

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
  if (!account.empty()) return {};
  aws::sts::Client sts(session);
  auto identity = sts.GetCallerIdentity();
  if (!identity.ok()) {
    return base::Wrap(identity.error(), "failed to get caller identity");
  }
  account = identity->Account;
  return {};
}

std::string StartLine(uint64_t limit, std::string_view s3path, std::string_view bucket_region,
                      std::string_view topic, std::string_view region) {
  if (limit != 0) {
    return fmt::format("sending {} files from {} in {} to {} in {}", limit, s3path, bucket_region,
                       topic, region);
  }
  return fmt::format("sending files from {} in {} to {} in {}", s3path, bucket_region, topic, region);
}

}  // namespace volrun
