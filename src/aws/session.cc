/*
 * Builds sessions from environment variables and the shared config files, and supplies the default
 * handler list that requests run through. NewSession collects region, configured endpoints, retry
 * count and FIPS mode into a Config, merges the caller's configs on top, and attaches a default
 * credentials chain only when none was given. The handlers pass one Request along: they check the
 * endpoint, build the HTTP request, sign it with SigV4, send it, read the request id and check the
 * status. Each handler reports failure by setting r.error.
 */
#include "aws/session.h"
#include "base/text.h"

#include "aws/client.h"
#include "aws/errors.h"
#include "aws/signer.h"
#include "cli/logger.h"

#include <cstdlib>

namespace aws {

namespace {

// An unset variable and one set to the empty string both yield "", so callers treat them the same.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Only a case-insensitive "true" counts: "TRUE" gives true, while "1", "yes" and "" give false.
bool EnvTrue(const std::string& v) {
  std::string l = v;
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l == "true";
}

// Uses the logger configured on the request, or the process default when none is set.
std::shared_ptr<opstools::Logger> LoggerOf(const Request& r) {
  return r.config.logger ? r.config.logger : opstools::DefaultLogger();
}

// Joins the headers as "k: v, k: v" after RedactedHeaders has masked the signature and tokens, so
// debug lines can be logged as they are.
std::string HeadersText(const Headers& headers) {
  std::string out;
  for (const auto& [k, v] : RedactedHeaders(headers)) {
    if (!out.empty()) out += ", ";
    out += k + ": " + v;
  }
  return out;
}

// An error from endpoint resolution takes precedence over the region check. An empty signing
// region is an error unless the request sets allow_missing_region.
void ValidateEndpoint(Request& r) {
  if (r.client_info.endpoint_error) {
    r.error = r.client_info.endpoint_error;
    return;
  }
  if (r.client_info.signing_region.empty() && !r.allow_missing_region) {
    r.error = NewClientError(kErrMissingRegion, "could not find region configuration");
  }
}

void BuildHttpRequest(Request& r) {
  auto url = ParseUrl(r.client_info.endpoint);
  if (!url.ok()) {
    r.error = NewClientError(kErrMissingEndpoint, "invalid endpoint", url.error());
    return;
  }
  HttpRequest& h = r.http_request;
  h.method = r.operation.http_method;
  h.url = *url;
  std::string base = url->path;
  while (!base.empty() && base.back() == '/') base.pop_back();
  h.url.path = base + (r.operation.http_path.empty() ? "/" : r.operation.http_path);
  std::string op_query;
  if (size_t q = h.url.path.find('?'); q != std::string::npos) {
    op_query = h.url.path.substr(q + 1);
    h.url.path.resize(q);
  }
  // The query comes only from the operation path, so any query on the endpoint URL is replaced.
  h.url.query = op_query;
  // The signer signs the Host header and requires it, so it is set here from the URL's host and
  // port.
  SetHeader(h.headers, "Host", h.url.HostPort());
  SetHeader(h.headers, "User-Agent", "volrun-aws/1.0 (C++; libcurl)");
}

// Missing providers and failed retrieval both set r.error. Anonymous credentials leave the request
// unsigned. The time is taken from attempt_time, so each attempt gets its own X-Amz-Date.
void Sign(Request& r) {
  if (!r.config.credentials) {
    r.error = NewClientError(kErrNoCredentials, "no valid providers in chain");
    return;
  }
  auto creds = r.config.credentials->Retrieve(r.context());
  if (!creds.ok()) {
    r.error = creds.error();
    return;
  }
  if (creds->Anonymous()) return;
  SigningParams p;
  p.service = r.client_info.signing_name;
  p.region = r.client_info.signing_region;
  p.time = r.attempt_time;
  // The S3 signing rules apply only when the signing name is exactly "s3".
  p.s3 = r.client_info.signing_name == "s3";
  SignV4(r.http_request, *creds, p);
}

// The debug checks are made before formatting, so header text is only built when debug logging is
// on.
void SendHttp(Request& r) {
  auto log = LoggerOf(r);
  const HttpRequest& h = r.http_request;
  if (log->Enabled(opstools::Level::kDebug)) {
    log->Debugf("aws request {}/{} attempt {}: {} {} [{}]", r.client_info.service_name,
                r.operation.name, r.Attempts(), h.method, h.url.String(), HeadersText(h.headers));
  }
  auto client = r.config.http_client ? r.config.http_client : DefaultHttpClient();
  auto resp = client->Do(r.context(), h);
  if (!resp.ok()) {
    const TransportError* t = resp.error().As<TransportError>();
    // Counts as a cancellation when the transport says so or when the context is already done. The
    // error then wraps the context's own error rather than the transport's.
    if ((t && t->kind == TransportError::Kind::kCanceled) || r.context().Done()) {
      r.error = NewClientError(kErrCanceled, "request context canceled", r.context().Err());
    } else {
      r.error = NewClientError(kErrRequest, "send request failed", resp.error());
    }
    if (log->Enabled(opstools::Level::kDebug)) {
      log->Debugf("aws request {}/{} attempt {} failed: {}", r.client_info.service_name,
                  r.operation.name, r.Attempts(), r.error.message());
    }
    return;
  }
  // http_response is filled only on success. On failure it stays empty, which ReadRequestId and
  // ValidateResponse check for.
  r.http_response = std::move(*resp);
  if (log->Enabled(opstools::Level::kDebug)) {
    log->Debugf("aws response {}/{} attempt {}: status {} [{}]", r.client_info.service_name,
                r.operation.name, r.Attempts(), r.http_response->status,
                HeadersText(r.http_response->headers));
  }
}

// The first of the two header names found wins. With neither header, or no response, request_id is
// left as it was.
void ReadRequestId(Request& r) {
  if (!r.http_response) return;
  for (const char* name : {"X-Amzn-Requestid", "X-Amz-Request-Id"}) {
    if (const std::string* v = FindHeader(r.http_response->headers, name)) {
      r.request_id = *v;
      return;
    }
  }
}

// A missing response is treated as status 0, so it fails too. Any status outside 200–299,
// including 3xx, becomes an "UnknownError" service error that carries whatever request_id is set.
void ValidateResponse(Request& r) {
  int status = r.http_response ? r.http_response->status : 0;
  if (status < 200 || status >= 300) {
    r.error = NewServiceError("UnknownError", "unknown error", status, r.request_id);
  }
}

}  // namespace

// There is one named handler per phase, using the names from the header so wrappers can find, move
// or replace them. The parameters handler runs only when the operation supplies a validator.
Handlers DefaultHandlers() {
  Handlers h;
  h.validate.PushBackNamed({kValidateEndpointHandler, ValidateEndpoint});
  h.validate.PushBackNamed({kValidateParametersHandler, [](Request& r) {
                              if (r.operation.validate) r.error = r.operation.validate(r);
                            }});
  h.build.PushBackNamed({kBuildHandler, BuildHttpRequest});
  h.sign.PushBackNamed({kSignHandler, Sign});
  h.send.PushBackNamed({kSendHandler, SendHttp});
  h.unmarshal_meta.PushBackNamed({kRequestIdHandler, ReadRequestId});
  h.validate_response.PushBackNamed({kValidateResponseHandler, ValidateResponse});
  return h;
}

// The copy carries both config and handlers. Each config is merged with Config::Merge, in the
// order given.
Session Session::Copy(const std::vector<Config>& configs) const {
  Session s = *this;
  for (const auto& c : configs) s.config.Merge(c);
  return s;
}

// The profile must exist only when AWS_PROFILE or AWS_DEFAULT_PROFILE named it. A missing implicit
// "default" profile is accepted.
base::ErrorOr<Session> NewSession(const std::vector<Config>& configs) {
  auto files = LoadSharedConfig();
  if (!files.ok()) return files.error();
  std::string profile = ActiveProfileName();
  if (ProfileNamedByEnvironment() && !files->Find(profile)) {
    return base::Errorf("SharedConfigProfileNotExistsError: failed to get profile, profile {} does not exist",
                        base::Quote(profile));
  }
  Config env;
  // Region precedence is AWS_REGION, then AWS_DEFAULT_REGION, then the profile's region. When all
  // are empty, env.region stays unset.
  std::string region = Env("AWS_REGION");
  if (region.empty()) region = Env("AWS_DEFAULT_REGION");
  if (region.empty()) region = files->Get(profile, "region");
  if (!region.empty()) env.region = region;

  // Either switch set to "true" turns off every configured endpoint. Otherwise the profile's
  // endpoint_url is stored first under key "", so AWS_ENDPOINT_URL overwrites it.
  if (!EnvTrue(Env("AWS_IGNORE_CONFIGURED_ENDPOINT_URLS")) &&
      !EnvTrue(files->Get(profile, "ignore_configured_endpoint_urls"))) {
    if (std::string e = files->Get(profile, "endpoint_url"); !e.empty()) env.configured_endpoints[""] = e;
    if (std::string e = Env("AWS_ENDPOINT_URL"); !e.empty()) env.configured_endpoints[""] = e;
    // Per-service variables are read only for these four services, keyed by their upper-case name,
    // e.g. AWS_ENDPOINT_URL_STS under "STS".
    for (const char* svc : {"S3", "SNS", "STS", "LAMBDA"}) {
      std::string name = std::string("AWS_ENDPOINT_URL_") + svc;
      if (std::string e = Env(name.c_str()); !e.empty()) env.configured_endpoints[svc] = e;
    }
  }
  std::string attempts = Env("AWS_MAX_ATTEMPTS");
  if (attempts.empty()) attempts = files->Get(profile, "max_attempts");
  if (!attempts.empty()) {
    char* end = nullptr;
    long n = std::strtol(attempts.c_str(), &end, 10);
    // The whole string must parse and be at least 1. "3" gives max_retries 2, while "0", "abc" and
    // "3x" return an error.
    if (*end != '\0' || n < 1) {
      return base::Errorf("invalid max attempts {}: must be a positive integer", base::Quote(attempts));
    }
    env.max_retries = static_cast<int>(n - 1);
  }
  std::string fips = Env("AWS_USE_FIPS_ENDPOINT");
  if (fips.empty()) fips = files->Get(profile, "use_fips_endpoint");
  // Any non-empty value other than "true" explicitly disables FIPS. When both sources are empty,
  // use_fips_endpoint keeps its default.
  if (!fips.empty()) {
    env.use_fips_endpoint = EnvTrue(fips) ? FIPSEndpointState::kEnabled : FIPSEndpointState::kDisabled;
  }

  Session s;
  s.config = env;
  // Caller configs are merged after the environment values, so they take precedence over them.
  for (const auto& c : configs) s.config.Merge(c);
  // The STS settings come from the merged config. The endpoint comes from the explicit endpoint
  // first, then an "STS" configured endpoint, then the all-services one.
  if (!s.config.credentials) {
    StsSettings sts;
    sts.region = s.config.Region();
    sts.http = s.config.http_client;
    sts.fips = s.config.use_fips_endpoint == FIPSEndpointState::kEnabled;
    if (s.config.endpoint) {
      sts.endpoint = *s.config.endpoint;
    } else if (auto it = s.config.configured_endpoints.find("STS");
               it != s.config.configured_endpoints.end()) {
      sts.endpoint = it->second;
    } else if (auto all = s.config.configured_endpoints.find("");
               all != s.config.configured_endpoints.end()) {
      sts.endpoint = all->second;
    }
    s.config.credentials = DefaultCredentialsChain(*files, profile, sts);
  }
  // Handlers are always reset to the defaults; caller configs carry no handlers.
  s.handlers = DefaultHandlers();
  return s;
}

}  // namespace aws
