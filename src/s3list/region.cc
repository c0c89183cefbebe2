/*
 * Finds the region of the bucket named by an S3 path: it parses the path, looks up the URL's host
 * with awsutils::GetBucketRegion, and wraps any failure with the path.
 */
#include "s3list/region.h"

#include "awsutils/awsutils.h"
#include "s3list/s3path.h"

namespace s3list {

namespace {

base::Error RegionError(std::string_view s3path, base::Error cause) {
  std::string message = fmt::format("failed to find bucket region for provided path {}: {}", s3path,
                                    cause.message());
  // The cause's message goes into the text and the cause is also wrapped, so it appears twice in
  // the final message.
  return base::Wrap(std::move(cause), message);
}

}  // namespace

base::ErrorOr<std::string> GetS3Region(const aws::Session& session, std::string_view s3path) {
  auto u = ParseURL(s3path);
  if (!u.ok()) return RegionError(s3path, u.error());
  auto region = awsutils::GetBucketRegion(base::Context::Background(), session, u->host, "");
  if (!region.ok()) return RegionError(s3path, region.error());
  return *region;
}

}  // namespace s3list
