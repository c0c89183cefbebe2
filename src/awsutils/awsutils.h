// The bucket-region lookup, adapted to FIPS endpoints.
#pragma once

#include "aws/s3.h"
#include "aws/session.h"
#include "base/context.h"

#include <string>
#include <vector>

namespace awsutils {

// The client library's bucket-region lookup with addFIPSOptIfNeeded applied
// to `options`; its answer or error unchanged.
base::ErrorOr<std::string> GetBucketRegion(const base::Context& ctx, const aws::Session& provider,
                                           const std::string& bucket, const std::string& region_hint,
                                           std::vector<aws::Option> options = {});

// `options` plus, when awssession::FipsEnabled, one that turns path-style
// addressing off (FIPS endpoints take virtual-hosted bucket names).
std::vector<aws::Option> addFIPSOptIfNeeded(std::vector<aws::Option> options);

}  // namespace awsutils
