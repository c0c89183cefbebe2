// Providers that get their credentials from STS, and the profile and
// default chains built on them.
#include "aws/credentials.h"
#include "base/text.h"
#include "aws/errors.h"
#include "aws/sts.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace aws {

namespace {

// An unset variable and an empty one both give an empty string, so callers treat them alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Fallback role session name: "volrun-" followed by the current nanosecond count since the epoch.
std::string DefaultSessionName() {
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return "volrun-" + std::to_string(now.count());
}

// Session for the STS client itself. The region falls back to us-east-1 when empty; endpoint, HTTP
// client and FIPS are applied only when set; `creds` authenticates the STS calls.
Session StsSession(const StsSettings& sts, std::shared_ptr<CredentialsProvider> creds) {
  Session s;
  s.handlers = DefaultHandlers();
  s.config.region = sts.region.empty() ? "us-east-1" : sts.region;
  if (!sts.endpoint.empty()) s.config.endpoint = sts.endpoint;
  if (sts.http) s.config.http_client = sts.http;
  if (sts.fips) s.config.use_fips_endpoint = FIPSEndpointState::kEnabled;
  s.config.credentials = std::move(creds);
  return s;
}

// Copies STS credentials into the generic form and tags them with the given provider name.
Credentials FromSts(const sts::StsCredentials& c, std::string provider) {
  Credentials out;
  out.access_key_id = c.AccessKeyId;
  out.secret_access_key = c.SecretAccessKey;
  out.session_token = c.SessionToken;
  out.expires = c.Expiration;
  out.provider = std::move(provider);
  return out;
}

// Assumes the role afresh on each Retrieve, with `source` supplying the credentials for the
// AssumeRole call. It stores no result itself.
class AssumeRoleProvider final : public CredentialsProvider {
 public:
  AssumeRoleProvider(std::shared_ptr<CredentialsProvider> source, std::string role_arn,
                     std::string session_name, std::string external_id, int duration,
                     StsSettings sts)
      : source_(std::move(source)),
        role_arn_(std::move(role_arn)),
        session_name_(std::move(session_name)),
        external_id_(std::move(external_id)),
        duration_(duration),
        sts_(std::move(sts)) {}

  base::ErrorOr<Credentials> Retrieve(const base::Context& ctx) override {
    // A new STS client is built per retrieval, carrying the source provider as its credentials.
    sts::Client client(StsSession(sts_, source_));
    sts::AssumeRoleInput in;
    in.RoleArn = role_arn_;
    in.RoleSessionName = session_name_.empty() ? DefaultSessionName() : session_name_;
    if (!external_id_.empty()) in.ExternalId = external_id_;
    // Zero or negative durations, including the 0 that atoi gives for a missing value, leave
    // DurationSeconds unsent.
    if (duration_ > 0) in.DurationSeconds = duration_;
    auto out = client.AssumeRoleWithContext(ctx, in);
    if (!out.ok()) return base::Wrap(out.error(), "AssumeRoleProvider: failed to assume role " + role_arn_);
    return FromSts(out->Credentials, "AssumeRoleProvider");
  }
  // Expiry is forwarded to the source provider, since this provider keeps nothing of its own to
  // expire.
  void Expire() override { source_->Expire(); }

 private:
  std::shared_ptr<CredentialsProvider> source_;
  std::string role_arn_, session_name_, external_id_;
  int duration_;
  StsSettings sts_;
};

// The token file is read on every Retrieve, so a rewritten file is used on the next call.
class WebIdentityProvider final : public CredentialsProvider {
 public:
  WebIdentityProvider(std::string token_file, std::string role_arn, std::string session_name,
                      StsSettings sts)
      : token_file_(std::move(token_file)),
        role_arn_(std::move(role_arn)),
        session_name_(std::move(session_name)),
        sts_(std::move(sts)) {}

  base::ErrorOr<Credentials> Retrieve(const base::Context& ctx) override {
    std::ifstream in(token_file_, std::ios::binary);
    if (!in) {
      return base::Errorf("WebIdentityErr: failed to read web identity token file {}", token_file_);
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string token = ss.str();
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    // Anonymous session credentials; AssumeRoleWithWebIdentityWithContext also forces anonymous
    // credentials through its own option.
    sts::Client client(StsSession(sts_, AnonymousCredentials()));
    sts::AssumeRoleWithWebIdentityInput req;
    req.RoleArn = role_arn_;
    req.RoleSessionName = session_name_.empty() ? DefaultSessionName() : session_name_;
    req.WebIdentityToken = SecretString(std::move(token));
    auto out = client.AssumeRoleWithWebIdentityWithContext(ctx, req);
    if (!out.ok()) return base::Wrap(out.error(), "WebIdentityErr: failed to retrieve credentials");
    return FromSts(out->Credentials, "WebIdentityCredentials");
  }

 private:
  std::string token_file_, role_arn_, session_name_;
  StsSettings sts_;
};

// The credentials a profile names, following source profiles.
base::ErrorOr<std::shared_ptr<CredentialsProvider>> ResolveProfile(
    const SharedConfig& files, const std::string& name, const StsSettings& sts,
    std::set<std::string>& visiting, bool as_source) {
  // A missing profile is a plain error here, including one reached as a source profile.
  const ProfileSettings* p = files.Find(name);
  if (!p) {
    return base::Errorf("SharedConfigProfileNotExistsError: failed to get profile, profile {} does not exist",
                        base::Quote(name));
  }
  // Absent keys read as empty strings, so an empty value counts as unset throughout.
  auto get = [&](const char* key) {
    auto it = p->find(key);
    return it == p->end() ? std::string() : it->second;
  };
  std::string role_arn = get("role_arn");
  std::string region = get("region");
  // The profile's own region applies to the STS calls it makes, but source profiles are resolved
  // with the original `sts`.
  StsSettings own = sts;
  if (!region.empty()) own.region = region;
  bool has_keys = !get("aws_access_key_id").empty();

  // Static keys need both the key id and the secret; the session token may be empty.
  auto static_keys = [&]() -> base::ErrorOr<std::shared_ptr<CredentialsProvider>> {
    std::string secret = get("aws_secret_access_key");
    if (secret.empty()) {
      return base::Errorf("SharedConfigErr: profile {} has aws_access_key_id but no aws_secret_access_key",
                          base::Quote(name));
    }
    return StaticCredentials(get("aws_access_key_id"), secret, get("aws_session_token"));
  };

  // A source profile that holds keys of its own uses them, even when it
  // names a role too, once it is already being visited.
  if (!role_arn.empty() && !(as_source && visiting.count(name) && has_keys)) {
    // A profile with mfa_serial is rejected outright.
    if (!get("mfa_serial").empty()) {
      return base::Errorf("SharedConfigErr: profile {} needs an MFA token, which this tool cannot prompt for",
                          base::Quote(name));
    }
    std::string session_name = get("role_session_name");
    // atoi yields 0 for an absent or non-numeric value, which AssumeRoleProvider treats as no
    // duration.
    int duration = std::atoi(get("duration_seconds").c_str());
    // A token file takes precedence over both source_profile and credential_source.
    if (std::string token_file = get("web_identity_token_file"); !token_file.empty()) {
      return std::shared_ptr<CredentialsProvider>(
          std::make_shared<WebIdentityProvider>(token_file, role_arn, session_name, own));
    }
    std::shared_ptr<CredentialsProvider> source;
    if (std::string src = get("source_profile"); !src.empty()) {
      // A source already on the path is a loop, unless a profile names itself while holding keys.
      // Trace for A sourcing B and B sourcing A: A is inserted, B is resolved, and B finds A in
      // visiting and fails.
      if (visiting.count(src) && !(src == name && has_keys)) {
        return base::Errorf("SharedConfigErr: source_profile loop through profile {}", base::Quote(src));
      }
      // Names are recorded only when following source_profile, and that set is what the loop check
      // reads.
      visiting.insert(name);
      // A profile that sources itself uses its own static keys as the role source.
      if (src == name) {
        auto keys = static_keys();
        if (!keys.ok()) return keys.error();
        source = *keys;
      } else {
        auto s = ResolveProfile(files, src, sts, visiting, true);
        if (!s.ok()) return s.error();
        source = *s;
      }
    } else if (std::string cs = get("credential_source"); !cs.empty()) {
      // Only these three values are accepted, and the comparison is case-sensitive.
      if (cs == "Environment") {
        source = EnvCredentials();
      } else if (cs == "Ec2InstanceMetadata") {
        source = InstanceMetadataCredentials();
      } else if (cs == "EcsContainer") {
        source = ContainerCredentials();
      } else {
        return base::Errorf("SharedConfigErr: unknown credential_source {}", base::Quote(cs));
      }
    } else {
      return base::Errorf("SharedConfigErr: profile {} has role_arn but neither source_profile nor credential_source",
                          base::Quote(name));
    }
    // The source goes in wrapped in CachedCredentials. external_id is passed as read, and
    // AssumeRoleProvider sends it only when it is non-empty.
    return std::shared_ptr<CredentialsProvider>(std::make_shared<AssumeRoleProvider>(
        std::make_shared<CachedCredentials>(source), role_arn, session_name, get("external_id"),
        duration, own));
  }
  // Without a role, static keys take precedence over credential_process.
  if (has_keys) return static_keys();
  if (std::string process = get("credential_process"); !process.empty()) {
    return ProcessCredentials(process);
  }
  // A profile with none of these settings is reported through CredentialsNotFound rather than
  // base::Errorf.
  return CredentialsNotFound(
      fmt::format("SharedCredsLoad: profile {} holds no credentials", base::Quote(name)));
}

// Resolves the profile lazily, at most once successfully, and delegates every Retrieve to the
// resulting provider. A failed resolution is not stored, so the next call tries again.
class ProfileProvider final : public CredentialsProvider {
 public:
  ProfileProvider(SharedConfig files, std::string profile, StsSettings sts)
      : files_(std::move(files)), profile_(std::move(profile)), sts_(std::move(sts)) {}

  base::ErrorOr<Credentials> Retrieve(const base::Context& ctx) override {
    // The top-level profile's presence is checked on every call, before any resolution, and its
    // absence is reported as not found.
    if (!files_.Find(profile_)) {
      return CredentialsNotFound(
          fmt::format("SharedCredsLoad: no profile {} in the shared files", base::Quote(profile_)));
    }
    std::shared_ptr<CredentialsProvider> p;
    {
      // The lock covers only resolution and the pointer copy. The delegate's Retrieve runs after
      // the lock is released, so concurrent callers do not wait on each other's STS calls.
      std::lock_guard lock(mu_);
      if (!resolved_) {
        // Each resolution starts with an empty visiting set, and the top profile is resolved with
        // as_source false.
        std::set<std::string> visiting;
        auto r = ResolveProfile(files_, profile_, sts_, visiting, false);
        if (!r.ok()) return r.error();
        resolved_ = *r;
      }
      p = resolved_;
    }
    return p->Retrieve(ctx);
  }

  void Expire() override {
    std::lock_guard lock(mu_);
    // Nothing has been resolved yet, so there is nothing to expire.
    if (resolved_) resolved_->Expire();
  }

 private:
  SharedConfig files_;
  std::string profile_;
  StsSettings sts_;
  std::mutex mu_;
  std::shared_ptr<CredentialsProvider> resolved_;
};

// The environment is read on every Retrieve, so variables set later are seen.
class EnvWebIdentityProvider final : public CredentialsProvider {
 public:
  explicit EnvWebIdentityProvider(StsSettings sts) : sts_(std::move(sts)) {}
  base::ErrorOr<Credentials> Retrieve(const base::Context& ctx) override {
    std::string file = Env("AWS_WEB_IDENTITY_TOKEN_FILE");
    std::string role = Env("AWS_ROLE_ARN");
    // Neither variable set means this source is not configured, while exactly one set is a hard
    // error.
    if (file.empty() && role.empty()) return CredentialsNotFound("web identity is not configured");
    if (file.empty() || role.empty()) {
      return base::Error("WebIdentityErr: AWS_WEB_IDENTITY_TOKEN_FILE and AWS_ROLE_ARN must both be set");
    }
    // A temporary WebIdentityProvider does the work. An empty AWS_ROLE_SESSION_NAME falls back to
    // DefaultSessionName.
    return WebIdentityProvider(file, role, Env("AWS_ROLE_SESSION_NAME"), sts_).Retrieve(ctx);
  }

 private:
  StsSettings sts_;
};

}  // namespace

// Unlike profile resolution, this uses `source` exactly as given, without wrapping it in
// CachedCredentials.
std::shared_ptr<CredentialsProvider> AssumeRoleCredentials(
    std::shared_ptr<CredentialsProvider> source, std::string role_arn, std::string session_name,
    std::string external_id, int duration_seconds, StsSettings sts) {
  return std::make_shared<AssumeRoleProvider>(std::move(source), std::move(role_arn),
                                              std::move(session_name), std::move(external_id),
                                              duration_seconds, std::move(sts));
}

std::shared_ptr<CredentialsProvider> WebIdentityCredentials(std::string token_file,
                                                            std::string role_arn,
                                                            std::string session_name,
                                                            StsSettings sts) {
  return std::make_shared<WebIdentityProvider>(std::move(token_file), std::move(role_arn),
                                               std::move(session_name), std::move(sts));
}

std::shared_ptr<CredentialsProvider> EnvWebIdentityCredentials(StsSettings sts) {
  return std::make_shared<EnvWebIdentityProvider>(std::move(sts));
}

std::shared_ptr<CredentialsProvider> ProfileCredentials(SharedConfig files, std::string profile,
                                                        StsSettings sts) {
  return std::make_shared<ProfileProvider>(std::move(files), std::move(profile), std::move(sts));
}

// Providers are listed in this order: environment keys, the shared-file profile, web identity from
// the environment, container, then instance metadata. The whole chain is wrapped in a single
// CachedCredentials.
std::shared_ptr<CredentialsProvider> DefaultCredentialsChain(const SharedConfig& files,
                                                             const std::string& profile,
                                                             StsSettings sts) {
  return std::make_shared<CachedCredentials>(ChainCredentials({
      EnvCredentials(),
      ProfileCredentials(files, profile, sts),
      EnvWebIdentityCredentials(sts),
      ContainerCredentials(),
      InstanceMetadataCredentials(),
  }));
}

}  // namespace aws
