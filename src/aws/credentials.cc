/*
 * Implements the credential sources: each provider's Retrieve gives either Credentials or an
 * error, and an error built by CredentialsNotFound marks a source that simply has nothing. The
 * process, container and instance metadata providers decode a JSON credential document through
 * DecodeCredentialDocument and turn it into Credentials with CredentialsFromDocument, which parses
 * Expiration with ParseTimestamp. ChainProvider tries providers in order, skipping not-found
 * results. CachedCredentials wraps any provider behind a mutex and serves the stored value until
 * it comes within the refresh window of its expiry.
 */
#include "aws/credentials.h"

#include "aws/errors.h"
#include "aws/jsondoc.h"
#include "base/text.h"

#include <cstdio>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace aws {

namespace {

// Empty tag type: its presence on an error is what IsCredentialsNotFound tests.
struct NotFoundDetail : base::ErrorDetail {};

// An unset variable and one set to the empty string both give "", so the providers treat them
// alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Returns the same stored Credentials on every call; Expire is the base no-op, so nothing is ever
// fetched again.
class StaticProvider final : public CredentialsProvider {
 public:
  explicit StaticProvider(Credentials c) : c_(std::move(c)) {}
  base::ErrorOr<Credentials> Retrieve(const base::Context&) override { return c_; }

 private:
  Credentials c_;
};

class EnvProvider final : public CredentialsProvider {
 public:
  base::ErrorOr<Credentials> Retrieve(const base::Context&) override {
    std::string id = Env("AWS_ACCESS_KEY_ID");
    if (id.empty()) id = Env("AWS_ACCESS_KEY");
    std::string secret = Env("AWS_SECRET_ACCESS_KEY");
    if (secret.empty()) secret = Env("AWS_SECRET_KEY");
    // Neither key present means this source has nothing, so a chain moves on; only one of the pair
    // present is a real error that ends a chain.
    if (id.empty() && secret.empty()) {
      return CredentialsNotFound("EnvAccessKeyNotFound: AWS_ACCESS_KEY_ID or AWS_ACCESS_KEY not found in environment");
    }
    if (id.empty()) {
      return base::Error("EnvAccessKeyNotFound: AWS_ACCESS_KEY_ID or AWS_ACCESS_KEY not found in environment");
    }
    if (secret.empty()) {
      return base::Error("EnvSecretNotFound: AWS_SECRET_ACCESS_KEY or AWS_SECRET_KEY not found in environment");
    }
    Credentials c;
    c.access_key_id = id;
    c.secret_access_key = SecretString(secret);
    // The session token is optional: when AWS_SESSION_TOKEN is unset it stays empty.
    c.session_token = SecretString(Env("AWS_SESSION_TOKEN"));
    c.provider = "EnvProvider";
    return c;
  }
};

// The members of the credential documents (credential_process output,
// container and instance metadata answers) that the providers read.
struct CredentialDocument {
  // Stays 0 when the document omits Version, which ProcessProvider then rejects.
  double Version = 0;
  std::string AccessKeyId;
  std::string SecretAccessKey;
  std::string SessionToken;  // credential_process
  std::string Token;         // container, instance metadata
  std::string Expiration;
  std::string Code;     // instance metadata
  std::string Message;  // container errors
};
// Binds each member to its JSON key; Message alone reads the lower-case "message".
VOLRUN_RECORD(CredentialDocument, VOLRUN_FIELD(Version, R"(json:"Version")"),
              VOLRUN_FIELD(AccessKeyId, R"(json:"AccessKeyId")"),
              VOLRUN_FIELD(SecretAccessKey, R"(json:"SecretAccessKey")"),
              VOLRUN_FIELD(SessionToken, R"(json:"SessionToken")"), VOLRUN_FIELD(Token, R"(json:"Token")"),
              VOLRUN_FIELD(Expiration, R"(json:"Expiration")"), VOLRUN_FIELD(Code, R"(json:"Code")"),
              VOLRUN_FIELD(Message, R"(json:"message")"))

// The codec's error quotes bytes of the input, which may hold a secret: only
// the failing operation is passed on.
base::Error DecodeCredentialDocument(std::string_view text, CredentialDocument& doc) {
  // A null error means the text decoded; on failure only the operation name from a json::ReadError
  // survives, or "Unmarshal" when the error carries none.
  base::Error err = DocumentJson().Unmarshal(text, &doc);
  if (!err) return {};
  const json::ReadError* detail = err.As<json::ReadError>();
  return base::Errorf("invalid credential document ({})", detail ? detail->operation : "Unmarshal");
}

// Reads AccessKeyId/SecretAccessKey/`token`/Expiration members.
base::ErrorOr<Credentials> CredentialsFromDocument(const CredentialDocument& doc, std::string provider,
                                                   const std::string& token) {
  Credentials c;
  c.access_key_id = doc.AccessKeyId;
  c.secret_access_key = SecretString(doc.SecretAccessKey);
  c.session_token = SecretString(token);
  c.provider = std::move(provider);
  // The session token may be empty, but a document missing either key is refused rather than
  // giving half-filled credentials.
  if (c.access_key_id.empty() || c.secret_access_key.empty()) {
    return base::Errorf("{}: credential document lacks AccessKeyId or SecretAccessKey", c.provider);
  }
  const std::string& exp = doc.Expiration;
  // No Expiration leaves expires unset, which CachedCredentials treats as never needing a refresh.
  if (!exp.empty()) {
    c.expires = ParseTimestamp(exp);
    if (!c.expires) return base::Errorf("{}: invalid Expiration {}", c.provider, base::Quote(exp));
  }
  return c;
}

class ProcessProvider final : public CredentialsProvider {
 public:
  explicit ProcessProvider(std::string command) : command_(std::move(command)) {}

  base::ErrorOr<Credentials> Retrieve(const base::Context&) override {
    std::string out;
    int status = 0;
    // Run fails only when the command cannot start; a nonzero exit is reported separately below.
    if (auto err = Run(out, status)) return err;
    if (status != 0) {
      // The output is not shown: it may hold part of a secret.
      return base::Errorf("ProcessProviderExecutionError: credential_process exited with status {}",
                          status);
    }
    CredentialDocument doc;
    if (auto err = DecodeCredentialDocument(out, doc)) {
      return base::Wrap(err, "ProcessProviderParseError: credential_process output is not a credential document");
    }
    // Version is compared as a double: 1 and 1.0 pass, while a missing member (0) or 2 fails.
    if (doc.Version != 1) {
      return base::Error("ProcessProviderVersionError: credential_process output must have Version 1");
    }
    return CredentialsFromDocument(doc, "ProcessProvider", doc.SessionToken);
  }

 private:
  base::Error Run(std::string& out, int& status) {
    // Flushes every open output stream before the command starts, so nothing this process has
    // buffered is still pending while the child runs.
    std::fflush(nullptr);
#ifdef _WIN32
    FILE* p = _popen(command_.c_str(), "rb");
#else
    FILE* p = popen(command_.c_str(), "r");
#endif
    if (!p) return base::Error("ProcessProviderExecutionError: failed to start credential_process");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
      out.append(buf, n);
      // Stops reading once the output passes 1 MiB (1u << 20 = 1048576 bytes); up to one more
      // 4096-byte chunk can land past that limit.
      if (out.size() > (1u << 20)) break;
    }
#ifdef _WIN32
    // _pclose returns the exit code itself.
    status = _pclose(p);
#else
    int rc = pclose(p);
    // A child that did not exit normally has no exit code; it is reported as 128 so the caller
    // still sees a nonzero status.
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
#endif
    return {};
  }

  std::string command_;
};

bool LoopbackOrContainerHost(const Url& u) {
  const std::string& h = u.host;
  if (h == "localhost" || h == "::1" || h.starts_with("127.")) return true;
  return h == "169.254.170.2" || h == "169.254.170.23" || h == "fd00:ec2::23";
}

std::shared_ptr<HttpClient> ShortTimeoutClient() {
  // Built once, on the first call, and shared by the container and instance metadata providers
  // whenever they are given no client; 1 s to connect and 2 s to read let a chain move past an
  // absent endpoint quickly.
  static const std::shared_ptr<HttpClient> client = [] {
    HttpClientOptions o;
    o.connect_timeout = std::chrono::milliseconds(1000);
    o.read_timeout = std::chrono::milliseconds(2000);
    return NewCurlHttpClient(o);
  }();
  return client;
}

class ContainerProvider final : public CredentialsProvider {
 public:
  explicit ContainerProvider(std::shared_ptr<HttpClient> http)
      : http_(http ? std::move(http) : ShortTimeoutClient()) {}

  base::ErrorOr<Credentials> Retrieve(const base::Context& ctx) override {
    std::string rel = Env("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI");
    std::string full = Env("AWS_CONTAINER_CREDENTIALS_FULL_URI");
    std::string target;
    // The relative URI wins when both are set, and always goes to the fixed container host over
    // http.
    if (!rel.empty()) {
      target = "http://169.254.170.2" + rel;
    } else if (!full.empty()) {
      target = full;
    } else {
      return CredentialsNotFound("container credentials are not configured");
    }
    auto url = ParseUrl(target);
    if (!url.ok()) return base::Wrap(url.error(), "CredentialsEndpointError");
    // Only a full URI is checked: it must use https or name a loopback or container host, so
    // credentials are not fetched in clear text from any other host.
    if (rel.empty() && url->scheme != "https" && !LoopbackOrContainerHost(*url)) {
      return base::Errorf(
          "CredentialsEndpointError: AWS_CONTAINER_CREDENTIALS_FULL_URI host {} is neither "
          "loopback nor a container host, and the scheme is not https",
          base::Quote(url->host));
    }
    HttpRequest req;
    req.url = *url;
    SetHeader(req.headers, "Host", url->HostPort());
    SetHeader(req.headers, "Accept", "application/json");
    std::string token;
    // A token file takes precedence over AWS_CONTAINER_AUTHORIZATION_TOKEN; it is read whole at
    // each Retrieve with trailing CR and LF stripped, so "abc\r\n" becomes "abc".
    if (std::string file = Env("AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE"); !file.empty()) {
      std::ifstream in(file, std::ios::binary);
      if (!in) return base::Errorf("CredentialsEndpointError: failed to read authorization token file {}", file);
      std::ostringstream ss;
      ss << in.rdbuf();
      token = ss.str();
      while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    } else {
      token = Env("AWS_CONTAINER_AUTHORIZATION_TOKEN");
    }
    // A line break left inside the token would split the Authorization header, so such a token is
    // refused.
    if (token.find_first_of("\r\n") != std::string::npos) {
      return base::Error("CredentialsEndpointError: authorization token contains a line break");
    }
    if (!token.empty()) SetHeader(req.headers, "Authorization", token);
    auto resp = http_->Do(ctx, req);
    if (!resp.ok()) {
      return base::Wrap(resp.error(), "CredentialsEndpointError: failed to load credentials");
    }
    CredentialDocument doc;
    // The body is decoded before the status is checked so that an error answer's message member
    // can be quoted.
    base::Error doc_err = DecodeCredentialDocument(resp->body, doc);
    if (resp->status != 200) {
      // The message is used only if the body decoded: status 403 with {"message":"denied"} gives
      // "status 403: denied".
      std::string msg = doc_err ? "" : doc.Message;
      return base::Errorf("CredentialsEndpointError: status {}{}", resp->status,
                          msg.empty() ? "" : ": " + msg);
    }
    if (doc_err) return base::Wrap(doc_err, "CredentialsEndpointError: unreadable answer");
    return CredentialsFromDocument(doc, "CredentialsEndpointProvider", doc.Token);
  }

 private:
  std::shared_ptr<HttpClient> http_;
};

class InstanceMetadataProvider final : public CredentialsProvider {
 public:
  explicit InstanceMetadataProvider(std::shared_ptr<HttpClient> http)
      : http_(http ? std::move(http) : ShortTimeoutClient()) {}

  base::ErrorOr<Credentials> Retrieve(const base::Context& ctx) override {
    std::string disabled = Env("AWS_EC2_METADATA_DISABLED");
    // Lower-cased first, so "TRUE" or "True" also disables the service; any other value leaves it
    // on.
    for (char& c : disabled) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (disabled == "true") return CredentialsNotFound("EC2 instance metadata is disabled");
    std::string endpoint = Env("AWS_EC2_METADATA_SERVICE_ENDPOINT");
    if (endpoint.empty()) {
      // The mode must be exactly "IPv6"; any other value, or none, selects the IPv4 address.
      endpoint = Env("AWS_EC2_METADATA_SERVICE_ENDPOINT_MODE") == "IPv6" ? "http://[fd00:ec2::254]"
                                                                          : "http://169.254.169.254";
    }
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
    // A malformed configured endpoint is a real error, not not-found, so a chain stops here.
    auto base_url = ParseUrl(endpoint);
    if (!base_url.ok()) return base::Wrap(base_url.error(), "EC2RoleRequestError");

    // Each request starts from a copy of the base URL with its path replaced, and gets the Host
    // header after the caller's headers are moved in.
    auto call = [&](std::string method, std::string path, Headers headers)
        -> base::ErrorOr<HttpResponse> {
      HttpRequest req;
      req.method = std::move(method);
      req.url = *base_url;
      req.url.path = std::move(path);
      req.headers = std::move(headers);
      SetHeader(req.headers, "Host", base_url->HostPort());
      return http_->Do(ctx, req);
    };

    // The session token is requested with a 21600-second (6-hour) lifetime, sent as a header on
    // both later requests, and fetched anew on each Retrieve.
    auto token = call("PUT", "/latest/api/token", {{"X-aws-ec2-metadata-token-ttl-seconds", "21600"}});
    if (!token.ok()) {
      // Nothing answers: this is not an EC2 instance.
      return CredentialsNotFound("EC2RoleRequestError: no EC2 instance metadata service: " +
                                 token.error().message());
    }
    // A status other than 200 means a service answered but refused, a real failure that stops a
    // chain.
    if (token->status != 200) {
      return base::Errorf("EC2RoleRequestError: failed to get a metadata session token, status {}",
                          token->status);
    }
    Headers auth{{"X-aws-ec2-metadata-token", token->body}};
    auto roles = call("GET", "/latest/meta-data/iam/security-credentials/", auth);
    if (!roles.ok()) return base::Wrap(roles.error(), "EC2RoleRequestError: failed to list roles");
    // 404 on the role list means no role is attached; this, like an empty list, lets a chain move
    // on.
    if (roles->status == 404) {
      return CredentialsNotFound("EC2RoleRequestError: the instance has no role");
    }
    if (roles->status != 200) {
      return base::Errorf("EC2RoleRequestError: failed to list roles, status {}", roles->status);
    }
    // Only the first listed role is used, with trailing CR and spaces trimmed:
    // "app-role\r\nother\n" gives "app-role"; a body without a newline is taken whole.
    std::string role = roles->body.substr(0, roles->body.find('\n'));
    while (!role.empty() && (role.back() == '\r' || role.back() == ' ')) role.pop_back();
    if (role.empty()) return CredentialsNotFound("EC2RoleRequestError: the instance has no role");
    auto creds = call("GET", "/latest/meta-data/iam/security-credentials/" + UriEscape(role), auth);
    if (!creds.ok()) return base::Wrap(creds.error(), "EC2RoleRequestError: failed to get role credentials");
    if (creds->status != 200) {
      return base::Errorf("EC2RoleRequestError: failed to get role credentials, status {}",
                          creds->status);
    }
    CredentialDocument doc;
    if (auto err = DecodeCredentialDocument(creds->body, doc)) {
      return base::Wrap(err, "EC2RoleRequestError: unreadable credentials");
    }
    // An answer that decodes but whose Code is not "Success" is still a failure, with the code
    // quoted in the error.
    if (doc.Code != "Success") {
      return base::Errorf("EC2RoleRequestError: credentials answer code {}", base::Quote(doc.Code));
    }
    return CredentialsFromDocument(doc, "EC2RoleProvider", doc.Token);
  }

 private:
  std::shared_ptr<HttpClient> http_;
};

class ChainProvider final : public CredentialsProvider {
 public:
  explicit ChainProvider(std::vector<std::shared_ptr<CredentialsProvider>> providers)
      : providers_(std::move(providers)) {}

  // Only not-found results are skipped; each adds "\n\t" and its message to the final error, so
  // two not-found providers give two listed lines. An empty list gives kErrNoCredentials with no
  // lines.
  base::ErrorOr<Credentials> Retrieve(const base::Context& ctx) override {
    std::string tried;
    for (auto& p : providers_) {
      auto c = p->Retrieve(ctx);
      if (c.ok()) return c;
      if (!IsCredentialsNotFound(c.error())) return c.error();
      tried += "\n\t" + c.error().message();
    }
    return NewClientError(kErrNoCredentials, "no valid providers in chain" + tried);
  }

  // Forwards to every provider, whichever one last supplied credentials.
  void Expire() override {
    for (auto& p : providers_) p->Expire();
  }

 private:
  std::vector<std::shared_ptr<CredentialsProvider>> providers_;
};

}  // namespace

// Attaching a NotFoundDetail is what marks the error; the message is free text.
base::Error CredentialsNotFound(std::string message) {
  return base::Error(std::move(message), std::make_shared<NotFoundDetail>());
}

bool IsCredentialsNotFound(const base::Error& err) {
  return err.As<NotFoundDetail>() != nullptr;
}

std::shared_ptr<CredentialsProvider> StaticCredentials(std::string access_key_id,
                                                       std::string secret_access_key,
                                                       std::string session_token) {
  Credentials c;
  c.access_key_id = std::move(access_key_id);
  c.secret_access_key = SecretString(std::move(secret_access_key));
  c.session_token = SecretString(std::move(session_token));
  c.provider = "StaticProvider";
  return std::make_shared<StaticProvider>(std::move(c));
}

// Both keys stay empty, so Credentials::Anonymous is true for what this provider returns.
std::shared_ptr<CredentialsProvider> AnonymousCredentials() {
  Credentials c;
  c.provider = "AnonymousCredentials";
  return std::make_shared<StaticProvider>(std::move(c));
}

std::shared_ptr<CredentialsProvider> EnvCredentials() { return std::make_shared<EnvProvider>(); }

std::shared_ptr<CredentialsProvider> ProcessCredentials(std::string command) {
  return std::make_shared<ProcessProvider>(std::move(command));
}

std::shared_ptr<CredentialsProvider> ContainerCredentials(std::shared_ptr<HttpClient> http) {
  return std::make_shared<ContainerProvider>(std::move(http));
}

std::shared_ptr<CredentialsProvider> InstanceMetadataCredentials(std::shared_ptr<HttpClient> http) {
  return std::make_shared<InstanceMetadataProvider>(std::move(http));
}

std::shared_ptr<CredentialsProvider> ChainCredentials(
    std::vector<std::shared_ptr<CredentialsProvider>> providers) {
  return std::make_shared<ChainProvider>(std::move(providers));
}

CachedCredentials::CachedCredentials(std::shared_ptr<CredentialsProvider> inner,
                                     std::chrono::seconds window, Clock clock)
    : inner_(std::move(inner)), window_(window), clock_(std::move(clock)) {
  // A null clock falls back to the system clock, so clock_ is always callable afterwards.
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

base::ErrorOr<Credentials> CachedCredentials::Retrieve(const base::Context& ctx) {
  // The lock is held across the inner Retrieve, so concurrent callers wait for one fetch rather
  // than each starting their own.
  std::lock_guard lock(mu_);
  // Credentials without an expiry are served forever; otherwise while now plus window is before
  // expiry. With the 5-minute window and expiry at 12:00, a call at 11:54 is served from cache,
  // but one at 11:55 fetches again because 12:00 is not before 12:00.
  if (cached_ && (!cached_->expires || clock_() + window_ < *cached_->expires)) return *cached_;
  auto fresh = inner_->Retrieve(ctx);
  // A failed refresh is returned as is; the old cached value stays but is not served, since it
  // already failed the check above.
  if (!fresh.ok()) return fresh;
  cached_ = *fresh;
  return fresh;
}

void CachedCredentials::Expire() {
  std::lock_guard lock(mu_);
  // Clears the cache before forwarding, so the next Retrieve reaches the inner provider, which has
  // also been told to drop its own value.
  cached_.reset();
  inner_->Expire();
}

std::optional<std::chrono::system_clock::time_point> ParseTimestamp(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fff][Z|+hh:mm|-hh:mm]
  auto num = [&](size_t pos, size_t len, int& out) {
    // Bounds check first, so a short string fails instead of being read past its end.
    if (pos + len > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, sec;
  // The size check precedes any direct index, so s[4] through s[16] are read only when at least 19
  // characters exist; 'T', 't' or a space may separate date and time.
  if (!num(0, 4, y) || s.size() < 19 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' ||
      !num(8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !num(11, 2, h) ||
      s[13] != ':' || !num(14, 2, mi) || s[16] != ':' || !num(17, 2, sec))
    return std::nullopt;
  size_t pos = 19;
  std::chrono::nanoseconds frac{0};
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    // Digit i after the point is worth 10^(9-i) ns: ".25" gives 200000000 + 50000000 ns = 250 ms.
    // After nine digits scale reaches 0, so further digits are accepted but add nothing.
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      frac += std::chrono::nanoseconds((s[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
  }
  int offset_min = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // pos + 3 is compared with the size before s[pos + 3] is read; num guards the hour and minute
    // digits.
    if (!num(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !num(pos + 4, 2, om))
      return std::nullopt;
    // The offset is subtracted below, turning local time into UTC: 10:00+02:00 gives offset_min
    // 120 and so 08:00 UTC, while a '-' offset adds instead.
    offset_min = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    // A zone designator is required: text ending right after the seconds or the fraction is
    // rejected.
    return std::nullopt;
  }
  // Trailing characters are rejected; a second of 60 passes, and the day is checked only against
  // 1..31.
  if (pos != s.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60)
    return std::nullopt;
  using namespace std::chrono;
  // sys_days counts days since the Unix epoch; the fraction is cast to the clock's resolution
  // before being added.
  auto days = sys_days(year(y) / month(static_cast<unsigned>(mo)) / day(static_cast<unsigned>(d)));
  auto tp = time_point_cast<system_clock::duration>(days + hours(h) + minutes(mi) + seconds(sec) +
                                                    duration_cast<system_clock::duration>(frac) -
                                                    minutes(offset_min));
  return tp;
}

}  // namespace aws
