// The run's AWS set-up: the session, the region, the account, the bucket's
// region and the start line.
#pragma once

#include "aws/session.h"
#include "base/error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace volrun {

// The session of the run, with no extra configuration.
base::ErrorOr<aws::Session> NewRunSession();

// A non-empty `region` becomes the session's region; otherwise `region`
// takes the session's (possibly empty) region.
void SettleRegion(aws::Session& session, std::string& region);

// When `account` is empty, fills it from STS GetCallerIdentity. Errors read
// "failed to get caller identity: <cause>".
base::Error SettleAccount(const aws::Session& session, std::string& account);

// The info line that starts the run.
std::string StartLine(uint64_t limit, std::string_view s3path, std::string_view bucket_region,
                      std::string_view topic, std::string_view region);

}  // namespace volrun
