// Sessions: a configuration plus the request handler lists that every
// client made from the session starts with. Copies carry both.
//
//   auto sess = aws::NewSession({aws::Config().WithRegion("eu-west-1")});
//   if (!sess.ok()) return sess.error();
//   aws::sns::Client sns(*sess);
#pragma once

#include "aws/config.h"
#include "aws/request.h"
#include "base/error.h"

#include <vector>

namespace aws {

class Session {
 public:
  Config config;
  Handlers handlers;

  // A copy with `configs` merged in, in order; this session is unchanged.
  Session Copy(const std::vector<Config>& configs = {}) const;
};

// The handlers of the core: endpoint check, HTTP request building, SigV4
// signing, sending, status check and request-id reading.
Handlers DefaultHandlers();

// Names of the core handlers, for wrappers that move or replace them.
inline constexpr char kValidateEndpointHandler[] = "core.ValidateEndpointHandler";
inline constexpr char kValidateParametersHandler[] = "core.ValidateParametersHandler";
inline constexpr char kBuildHandler[] = "core.BuildHandler";
inline constexpr char kSignHandler[] = "v4.SignRequestHandler";
inline constexpr char kSendHandler[] = "core.SendHandler";
inline constexpr char kValidateResponseHandler[] = "core.ValidateResponseHandler";
inline constexpr char kRequestIdHandler[] = "core.RequestIdHandler";

// A session from the usual sources, then `configs` merged in order:
//   region       AWS_REGION, AWS_DEFAULT_REGION, the profile's region
//   profile      AWS_PROFILE (must exist when named), AWS_DEFAULT_PROFILE
//   endpoints    AWS_ENDPOINT_URL_<SERVICE>, AWS_ENDPOINT_URL, the profile's
//                endpoint_url; none of them with
//                AWS_IGNORE_CONFIGURED_ENDPOINT_URLS=true
//   retries      AWS_MAX_ATTEMPTS or the profile's max_attempts
//   FIPS         AWS_USE_FIPS_ENDPOINT or the profile's use_fips_endpoint
//   credentials  the default chain (credentials.h), looked up at the
//                first request that needs them
base::ErrorOr<Session> NewSession(const std::vector<Config>& configs = {});

}  // namespace aws
