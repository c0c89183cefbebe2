// The shared AWS configuration and credentials files and their profiles.
//
//   ~/.aws/credentials   [name]            (AWS_SHARED_CREDENTIALS_FILE)
//   ~/.aws/config        [default], [profile name], [sso-session x], ...
//                                           (AWS_CONFIG_FILE)
//
// A profile's settings are the config file's section merged with the
// credentials file's section of the same name, the credentials file winning.
#pragma once

#include "base/error.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace aws {

using ProfileSettings = std::map<std::string, std::string>;

struct SharedConfig {
  std::map<std::string, ProfileSettings> profiles;

  const ProfileSettings* Find(std::string_view name) const;
  // The value of `key` in profile `name`, or "" when absent.
  std::string Get(std::string_view name, std::string_view key) const;
};

// Paths as the environment gives them (home directory from HOME, or
// USERPROFILE on Windows).
std::string SharedCredentialsFilePath();
std::string SharedConfigFilePath();
// AWS_PROFILE, else AWS_DEFAULT_PROFILE, else "default".
std::string ActiveProfileName();
// True when AWS_PROFILE or AWS_DEFAULT_PROFILE names a profile.
bool ProfileNamedByEnvironment();

// Parses the text of a config (`config_file`) or credentials file into
// `out`, merging into what is there. Section names of the config file
// lose their "profile " prefix; other prefixed sections are ignored.
// Indented lines continue the previous key (nested settings are skipped).
void ParseSharedFile(std::string_view text, bool config_file, SharedConfig& out);

// Loads both files (missing files are fine; unreadable ones are errors).
base::ErrorOr<SharedConfig> LoadSharedConfig();

}  // namespace aws
