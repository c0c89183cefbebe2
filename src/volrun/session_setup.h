// The run's AWS set-up: the session, the region, the account, the bucket's
// region and the start line.
#pragma once

#include "aws/session.h"
#include "base/error.h"

#include <chrono>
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

// The info line that ends a successful run. The megabytes go through a
// single-precision float, as the summary has always been computed.
std::string SummaryLine(uint64_t files, uint64_t bytes, std::string_view topic,
                        std::string_view region, std::chrono::nanoseconds elapsed);

}  // namespace volrun
