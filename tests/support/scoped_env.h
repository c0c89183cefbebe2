// Sets environment variables for the life of a scope and restores them.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Records each variable's prior value before changing it, and puts every recorded value back when
// the object is destroyed.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [k, v] : vars) Set(k, v);
  }
  ~ScopedEnv() {
    // Restores in reverse order, so a name set twice ends at its earliest saved value: after
    // Set("X","a") then Set("X","b"), "a" is restored first and then X's original value.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
  // nullopt unsets.
  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    // The getenv result is copied into a string before setenv runs, because a later setenv may
    // overwrite the storage it points to.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

 private:
  // One entry per Set call, holding the name and its prior value, or nullopt if it was unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Clears every AWS-related variable of the machine for a test.
inline ScopedEnv CleanAwsEnv() {
  ScopedEnv env;
  for (const char* k :
       {"AWS_ACCESS_KEY_ID", "AWS_ACCESS_KEY", "AWS_SECRET_ACCESS_KEY", "AWS_SECRET_KEY",
        "AWS_SESSION_TOKEN", "AWS_PROFILE", "AWS_DEFAULT_PROFILE", "AWS_REGION",
        "AWS_DEFAULT_REGION", "AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_S3", "AWS_ENDPOINT_URL_SNS",
        "AWS_ENDPOINT_URL_STS", "AWS_ENDPOINT_URL_LAMBDA", "AWS_IGNORE_CONFIGURED_ENDPOINT_URLS",
        "AWS_MAX_ATTEMPTS", "AWS_USE_FIPS_ENDPOINT", "AWS_WEB_IDENTITY_TOKEN_FILE", "AWS_ROLE_ARN",
        "AWS_ROLE_SESSION_NAME", "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI",
        "AWS_CONTAINER_CREDENTIALS_FULL_URI", "AWS_CONTAINER_AUTHORIZATION_TOKEN",
        "AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", "AWS_EC2_METADATA_SERVICE_ENDPOINT",
        "FIPS_ENABLED", "FEDRAMP_ENABLED", "DD_TRACE_ENABLED"}) {
    // Each listed name is unset; its original value is kept for restoration.
    env.Set(k, std::nullopt);
  }
  // Both file paths point at an empty device, so anything reading them sees no profiles or keys
  // from the machine.
  env.Set("AWS_CONFIG_FILE", "/dev/null");
  env.Set("AWS_SHARED_CREDENTIALS_FILE", "/dev/null");
  env.Set("AWS_EC2_METADATA_DISABLED", "true");
  return env;
}

}  // namespace testsupport
