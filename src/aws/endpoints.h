// Endpoint metadata: partitions, their regions and host names.
#pragma once

#include "base/error.h"

#include <string>
#include <string_view>
#include <vector>

namespace aws::endpoints {

struct Partition {
  std::string id;          // "aws", "aws-cn", ...
  std::string name;
  std::string dns_suffix;  // "amazonaws.com"
  std::string region_pattern;  // regular expression of the partition's regions
  std::vector<std::string> regions;  // regions known by name
};

// aws, aws-cn, aws-us-gov, aws-iso, aws-iso-b, aws-iso-e, aws-iso-f, in
// this order.
const std::vector<Partition>& Partitions();

// The partition claiming `region`: by its list of regions, then by its
// region pattern; with `loose`, a region nobody claims falls into the first
// partition (aws). Null when none.
const Partition* PartitionForRegion(std::string_view region, bool loose = true);

struct ResolveOptions {
  bool fips = false;
  bool loose = true;
};

struct ResolvedEndpoint {
  std::string url;            // "https://sns.us-east-1.amazonaws.com"
  std::string partition_id;   // "aws"
  std::string signing_region;
  std::string signing_name;
};

// The endpoint of `service` (endpoint prefix: "s3", "sns", "sts",
// "lambda") in `region`. An empty region is an error.
base::ErrorOr<ResolvedEndpoint> Resolve(std::string_view service, std::string_view region,
                                        ResolveOptions options = {});

}  // namespace aws::endpoints
