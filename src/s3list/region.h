// The region of the bucket named by an S3 path.
#pragma once

#include "aws/session.h"
#include "base/error.h"

#include <string>
#include <string_view>

namespace s3list {

// Looks up the region of the bucket of `s3path` (the URL's host) through
// awsutils::GetBucketRegion. Failures read
//   failed to find bucket region for provided path <path>: <cause>: <cause>
base::ErrorOr<std::string> GetS3Region(const aws::Session& session, std::string_view s3path);

}  // namespace s3list
