/*
 * Builds the core that every service client shares. The constructor copies the session's
 * configuration and handlers and merges any per-client configurations in the order given.
 * ResolveClientEndpoint then fills in the endpoint, signing region, partition and signing name.
 * When no endpoint can be found, it stores endpoint_error instead of failing, and the first
 * request reports that error. NewRequest gives each Request its own copy of the config, info and
 * handlers. Call sets the context, applies the options in order, and sends.
 */
#include "aws/client.h"

#include "aws/endpoints.h"
#include "aws/errors.h"

#include <cctype>

namespace aws {

// Endpoint precedence: config.endpoint first, then configured_endpoints under the upper-cased
// service_id, then the "" entry that serves every service. For example, service_id "sns" looks up
// "SNS".
void ResolveClientEndpoint(const Config& config, ClientInfo& info) {
  std::string region = config.Region();
  std::string id = info.service_id;
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string custom;
  if (config.endpoint) {
    custom = *config.endpoint;
  } else if (auto it = config.configured_endpoints.find(id); it != config.configured_endpoints.end()) {
    custom = it->second;
  } else if (auto all = config.configured_endpoints.find(""); all != config.configured_endpoints.end()) {
    custom = all->second;
  }
  // Cleared each time, so resolving again with a good configuration drops an earlier error.
  info.endpoint_error = base::Error();
  // A custom endpoint is used as given. An unknown or empty region falls back to partition "aws",
  // and signing_name defaults to service_name.
  if (!custom.empty()) {
    info.endpoint = custom;
    info.signing_region = region;
    const endpoints::Partition* p = endpoints::PartitionForRegion(region);
    info.partition_id = p ? p->id : "aws";
    if (info.signing_name.empty()) info.signing_name = info.service_name;
    return;
  }
  // With no region and no custom endpoint, the error is stored rather than thrown; the client test
  // sees it as "MissingRegion".
  if (region.empty()) {
    info.endpoint.clear();
    info.signing_region.clear();
    info.endpoint_error = NewClientError(kErrMissingRegion, "could not find region configuration");
    return;
  }
  endpoints::ResolveOptions o;
  // FIPS is used only when explicitly enabled; unset counts as off.
  o.fips = config.use_fips_endpoint == FIPSEndpointState::kEnabled;
  auto e = endpoints::Resolve(info.service_name, region, o);
  if (!e.ok()) {
    info.endpoint_error = NewClientError(kErrMissingEndpoint, "could not resolve endpoint", e.error());
    return;
  }
  info.endpoint = e->url;
  info.partition_id = e->partition_id;
  info.signing_region = e->signing_region;
  // A signing_name already set by the caller is kept.
  if (info.signing_name.empty()) info.signing_name = e->signing_name;
}

Client::Client(const Session& session, ClientInfo client_info, const std::vector<Config>& configs)
    : config(session.config), handlers(session.handlers), info(std::move(client_info)) {
  for (const auto& c : configs) config.Merge(c);
  ResolveClientEndpoint(config, info);
}

std::unique_ptr<Request> Client::NewRequest(Operation op, Input* params, Output* data) const {
  auto r = std::make_unique<Request>();
  r->config = config;
  r->client_info = info;
  r->handlers = handlers;
  r->operation = std::move(op);
  r->params = params;
  r->data = data;
  return r;
}

base::Error Client::Call(const base::Context& ctx, Operation op, Input* params, Output* data,
                         const std::vector<Option>& options) const {
  auto r = NewRequest(std::move(op), params, data);
  r->SetContext(ctx);
  // Options run after the context is set, so they can change anything on the request, the context
  // included.
  for (const auto& o : options) o(*r);
  return r->Send();
}

}  // namespace aws
