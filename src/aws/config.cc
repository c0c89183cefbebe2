/*
 * Merges one configuration over another: each field `other` sets replaces this one's, and its
 * endpoint map entries are added key by key, replacing equal keys.
 */
#include "aws/config.h"

namespace aws {

void Config::Merge(const Config& other) {
  if (other.region) region = other.region;
  if (other.endpoint) endpoint = other.endpoint;
  for (const auto& [k, v] : other.configured_endpoints) configured_endpoints[k] = v;
  if (other.credentials) credentials = other.credentials;
  // Only whether the optional is set counts, so an explicit 0 retries here still overrides.
  if (other.max_retries) max_retries = other.max_retries;
  if (other.retryer) retryer = other.retryer;
  if (other.use_fips_endpoint != FIPSEndpointState::kUnset) use_fips_endpoint = other.use_fips_endpoint;
  if (other.s3_force_path_style) s3_force_path_style = other.s3_force_path_style;
  if (other.http_client) http_client = other.http_client;
  if (other.logger) logger = other.logger;
  if (other.clock) clock = other.clock;
}

}  // namespace aws
