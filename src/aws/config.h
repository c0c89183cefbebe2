// Configuration shared by a session and the clients made from it. Every
// field is optional; merging a configuration into another overrides only
// the fields it sets.
#pragma once

#include "aws/credentials.h"
#include "aws/http.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace opstools {
class Logger;
}

namespace aws {

class Retryer;

enum class FIPSEndpointState { kUnset, kEnabled, kDisabled };

struct Config {
  std::optional<std::string> region;
  // An endpoint URL for every service, overriding all other sources.
  std::optional<std::string> endpoint;
  // Endpoint URLs from the environment and the shared files, by service
  // (the upper-case service id: "S3", "SNS", "STS", "LAMBDA"; "" for all).
  std::map<std::string, std::string> configured_endpoints;
  std::shared_ptr<CredentialsProvider> credentials;
  // Retries after the first attempt; unset: the retryer's own number.
  std::optional<int> max_retries;
  std::shared_ptr<const Retryer> retryer;
  FIPSEndpointState use_fips_endpoint = FIPSEndpointState::kUnset;
  std::optional<bool> s3_force_path_style;
  std::shared_ptr<HttpClient> http_client;
  // Where the layer writes its debug lines; null: the silent default.
  std::shared_ptr<opstools::Logger> logger;
  // The signing clock; null: the system clock.
  std::function<std::chrono::system_clock::time_point()> clock;

  // Copies every field `other` sets.
  void Merge(const Config& other);

  std::string Region() const { return region.value_or(""); }

  Config& WithRegion(std::string r) {
    region = std::move(r);
    return *this;
  }
  Config& WithEndpoint(std::string e) {
    endpoint = std::move(e);
    return *this;
  }
  Config& WithCredentials(std::shared_ptr<CredentialsProvider> c) {
    credentials = std::move(c);
    return *this;
  }
  Config& WithMaxRetries(int n) {
    max_retries = n;
    return *this;
  }
  Config& WithUseFIPSEndpoint(FIPSEndpointState s) {
    use_fips_endpoint = s;
    return *this;
  }
  Config& WithS3ForcePathStyle(bool v) {
    s3_force_path_style = v;
    return *this;
  }
  Config& WithHttpClient(std::shared_ptr<HttpClient> c) {
    http_client = std::move(c);
    return *this;
  }
};

}  // namespace aws
