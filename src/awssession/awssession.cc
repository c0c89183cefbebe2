/*
 * Creates the program's AWS session and adds a FIPS-endpoint configuration when FEDRAMP_ENABLED or
 * FIPS_ENABLED is exactly "true".
 */
#include "awssession/awssession.h"

#include "observability/observability.h"

#include <cstdlib>
#include <string_view>

namespace awssession {

bool FipsEnabled() {
  auto is_true = [](const char* name) {
    const char* v = std::getenv(name);
    return v && std::string_view(v) == "true";
  };
  return is_true("FEDRAMP_ENABLED") || is_true("FIPS_ENABLED");
}

base::ErrorOr<aws::Session> New(std::vector<aws::Config> configs) {
  if (FipsEnabled()) {
    // The FIPS configuration is appended after the caller's configurations, so it is last in the
    // list passed on.
    configs.push_back(aws::Config().WithUseFIPSEndpoint(aws::FIPSEndpointState::kEnabled));
  }
  return observability::NewSession(configs);
}

}  // namespace awssession
