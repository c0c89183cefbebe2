// The base of every service client: the session's configuration and
// handlers plus the service's endpoint.
#pragma once

#include "aws/request.h"
#include "aws/session.h"

#include <memory>
#include <vector>

namespace aws {

class Client {
 public:
  // `info` names the service (service_name, service_id, signing_name,
  // api_version); the endpoint is worked out here from the configuration.
  // Failures to find one are reported by the first request.
  Client(const Session& session, ClientInfo info, const std::vector<Config>& configs = {});

  Config config;
  Handlers handlers;
  ClientInfo info;

  std::unique_ptr<Request> NewRequest(Operation op, Input* params, Output* data) const;

  // Runs one operation: the request with `ctx` and `options`, then Send.
  base::Error Call(const base::Context& ctx, Operation op, Input* params, Output* data,
                   const std::vector<Option>& options) const;
};

// Works out the endpoint, partition and signing region of a service for a
// configuration: an explicit endpoint, then the configured endpoints of
// the service and of all services, then the partition metadata.
void ResolveClientEndpoint(const Config& config, ClientInfo& info);

}  // namespace aws
