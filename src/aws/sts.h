// AWS Security Token Service: caller identity and role credentials.
#pragma once

#include "aws/client.h"
#include "aws/credentials.h"

#include <optional>
#include <string>

namespace aws::sts {

// Carries no parameters; GetCallerIdentity's default argument builds an empty one.
struct GetCallerIdentityInput : Input {
  std::string GoString() const override;
};
struct GetCallerIdentityOutput : Output {
  std::string Account;
  std::string Arn;
  std::string UserId;
};

// Temporary credentials read from a role answer. Expiration stays unset when the answer's
// Expiration text is empty.
struct StsCredentials {
  std::string AccessKeyId;
  SecretString SecretAccessKey;
  SecretString SessionToken;
  std::optional<std::chrono::system_clock::time_point> Expiration;
};

// When unset, RoleArn and RoleSessionName are sent as empty strings, while ExternalId and
// DurationSeconds are left out.
struct AssumeRoleInput : Input {
  std::optional<std::string> RoleArn;
  std::optional<std::string> RoleSessionName;
  std::optional<std::string> ExternalId;
  std::optional<int64_t> DurationSeconds;
  std::string GoString() const override;
};
struct AssumeRoleOutput : Output {
  StsCredentials Credentials;
  std::string AssumedRoleArn;
};

// The token is held as SecretString, so GoString prints a placeholder and only Reveal yields the
// text.
struct AssumeRoleWithWebIdentityInput : Input {
  std::optional<std::string> RoleArn;
  std::optional<std::string> RoleSessionName;
  SecretString WebIdentityToken;
  std::optional<int64_t> DurationSeconds;
  std::string GoString() const override;  // the token is never shown
};
using AssumeRoleWithWebIdentityOutput = AssumeRoleOutput;

// Unlike the SNS client, this one implements no abstract interface. Every method is const and
// builds a fresh operation per call.
class Client {
 public:
  explicit Client(const Session& session, const std::vector<Config>& configs = {});

  // With no argument, this sends an empty input under a background context.
  base::ErrorOr<GetCallerIdentityOutput> GetCallerIdentity(const GetCallerIdentityInput& in = {}) const;
  base::ErrorOr<GetCallerIdentityOutput> GetCallerIdentityWithContext(
      const base::Context& ctx, const GetCallerIdentityInput& in,
      const std::vector<Option>& options = {}) const;
  base::ErrorOr<AssumeRoleOutput> AssumeRoleWithContext(const base::Context& ctx,
                                                        const AssumeRoleInput& in,
                                                        const std::vector<Option>& options = {}) const;
  // Sent unsigned: the token is the proof.
  base::ErrorOr<AssumeRoleOutput> AssumeRoleWithWebIdentityWithContext(
      const base::Context& ctx, const AssumeRoleWithWebIdentityInput& in,
      const std::vector<Option>& options = {}) const;

  const aws::Client& base() const { return client_; }

 private:
  aws::Client client_;
};

}  // namespace aws::sts
