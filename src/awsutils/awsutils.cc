/*
 * Looks up an S3 bucket's region through the client library, adding an option that turns off
 * path-style addressing when FIPS is enabled.
 */
#include "awsutils/awsutils.h"

#include "awssession/awssession.h"

namespace awsutils {

std::vector<aws::Option> addFIPSOptIfNeeded(std::vector<aws::Option> options) {
  if (awssession::FipsEnabled()) {
    // The option changes only the config held by the request it is applied to.
    options.push_back([](aws::Request& r) { r.config.s3_force_path_style = false; });
  }
  return options;
}

base::ErrorOr<std::string> GetBucketRegion(const base::Context& ctx, const aws::Session& provider,
                                           const std::string& bucket, const std::string& region_hint,
                                           std::vector<aws::Option> options) {
  return aws::s3::GetBucketRegion(ctx, provider, bucket, region_hint,
                                  addFIPSOptIfNeeded(std::move(options)));
}

}  // namespace awsutils
