// Credentials and the providers that find them.
//
// The default chain, in order: environment variables; the active profile of
// the shared files (static keys, credential_process, role_arn with
// source_profile or credential_source, web identity); web identity from
// the environment; container credentials; EC2 instance metadata (IMDSv2).
// The chain is wrapped in a cache that refreshes expiring credentials
// before they expire and serves many threads at once.
//
// Secrets are held in SecretString, which has no text form: they cannot be
// formatted into a log line or an error by accident.
#pragma once

#include "aws/http.h"
#include "aws/shared_config.h"
#include "base/context.h"
#include "base/error.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace aws {

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string value) : value_(std::move(value)) {}
  // The secret itself, for the signer and the wire only.
  const std::string& Reveal() const { return value_; }
  bool empty() const { return value_.empty(); }

 private:
  std::string value_;
};

struct Credentials {
  std::string access_key_id;
  SecretString secret_access_key;
  SecretString session_token;
  std::optional<std::chrono::system_clock::time_point> expires;
  std::string provider;  // name of the source, e.g. "EnvProvider"

  bool Anonymous() const { return access_key_id.empty() && secret_access_key.empty(); }
};

class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  virtual base::ErrorOr<Credentials> Retrieve(const base::Context& ctx) = 0;
  // Drops any cached value so that the next Retrieve fetches anew.
  virtual void Expire() {}
};

// A failure meaning "this source has nothing": a chain moves on to the next.
base::Error CredentialsNotFound(std::string message);
bool IsCredentialsNotFound(const base::Error& err);

// Fixed keys.
std::shared_ptr<CredentialsProvider> StaticCredentials(std::string access_key_id,
                                                       std::string secret_access_key,
                                                       std::string session_token = {});
// No credentials: requests go out unsigned.
std::shared_ptr<CredentialsProvider> AnonymousCredentials();
// AWS_ACCESS_KEY_ID (or AWS_ACCESS_KEY), AWS_SECRET_ACCESS_KEY (or
// AWS_SECRET_KEY), AWS_SESSION_TOKEN.
std::shared_ptr<CredentialsProvider> EnvCredentials();
// Runs `command` through the system shell and reads the credential
// document (Version 1) it prints on standard output.
std::shared_ptr<CredentialsProvider> ProcessCredentials(std::string command);
// AWS_CONTAINER_CREDENTIALS_RELATIVE_URI or _FULL_URI, with the
// authorization token from AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE or
// AWS_CONTAINER_AUTHORIZATION_TOKEN.
std::shared_ptr<CredentialsProvider> ContainerCredentials(std::shared_ptr<HttpClient> http = nullptr);
// IMDSv2 at AWS_EC2_METADATA_SERVICE_ENDPOINT (default 169.254.169.254);
// off with AWS_EC2_METADATA_DISABLED=true. Gives up quickly when nothing
// answers.
std::shared_ptr<CredentialsProvider> InstanceMetadataCredentials(
    std::shared_ptr<HttpClient> http = nullptr);
// The first provider that finds credentials; a provider's real failure
// (not a not-found) ends the search with that failure.
std::shared_ptr<CredentialsProvider> ChainCredentials(
    std::vector<std::shared_ptr<CredentialsProvider>> providers);

// Caches another provider's credentials; refreshes them `window` before
// they expire. Concurrent callers wait for one refresh.
class CachedCredentials final : public CredentialsProvider {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit CachedCredentials(std::shared_ptr<CredentialsProvider> inner,
                             std::chrono::seconds window = std::chrono::minutes(5),
                             Clock clock = nullptr);
  base::ErrorOr<Credentials> Retrieve(const base::Context& ctx) override;
  void Expire() override;

 private:
  std::shared_ptr<CredentialsProvider> inner_;
  std::chrono::seconds window_;
  Clock clock_;
  std::mutex mu_;
  std::optional<Credentials> cached_;
};

// Where the role-assuming providers send their STS requests: the region,
// HTTP client and endpoint settings of the session being built.
struct StsSettings {
  std::string region;                // "" : us-east-1
  std::shared_ptr<HttpClient> http;  // null: the default client
  std::string endpoint;              // a configured STS endpoint URL, or ""
  bool fips = false;
};

// STS AssumeRole with the source's credentials.
std::shared_ptr<CredentialsProvider> AssumeRoleCredentials(
    std::shared_ptr<CredentialsProvider> source, std::string role_arn, std::string session_name,
    std::string external_id, int duration_seconds, StsSettings sts);
// STS AssumeRoleWithWebIdentity with the token read from `token_file` at each
// refresh.
std::shared_ptr<CredentialsProvider> WebIdentityCredentials(std::string token_file,
                                                            std::string role_arn,
                                                            std::string session_name,
                                                            StsSettings sts);
// AWS_WEB_IDENTITY_TOKEN_FILE, AWS_ROLE_ARN, AWS_ROLE_SESSION_NAME.
std::shared_ptr<CredentialsProvider> EnvWebIdentityCredentials(StsSettings sts);
// The credentials of profile `profile` of `files`, following role_arn,
// source_profile, credential_source, web_identity_token_file and
// credential_process. Not-found when the profile has none of them.
std::shared_ptr<CredentialsProvider> ProfileCredentials(SharedConfig files, std::string profile,
                                                        StsSettings sts);

// The default chain above, cached.
std::shared_ptr<CredentialsProvider> DefaultCredentialsChain(const SharedConfig& files,
                                                             const std::string& profile,
                                                             StsSettings sts);

// Parses an RFC 3339 time such as 2024-05-01T10:00:00Z.
std::optional<std::chrono::system_clock::time_point> ParseTimestamp(std::string_view text);

}  // namespace aws
