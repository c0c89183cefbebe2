/*
 * Maps a region to a partition and builds a service's HTTPS endpoint from it. Partitions is a
 * fixed table built on first call. PartitionForRegion searches every partition's list of regions
 * before trying any pattern. Resolve validates the region and joins the service, the region and
 * the partition's DNS suffix into the URL.
 */
#include "aws/endpoints.h"
#include "base/text.h"

#include <regex>

namespace aws::endpoints {

const std::vector<Partition>& Partitions() {
  // Order matters: patterns are tried in this order, and loose matching falls back to the first
  // entry.
  static const std::vector<Partition> partitions = {
      {"aws", "AWS Standard", "amazonaws.com", R"(^(us|eu|ap|sa|ca|me|af|il|mx)\-\w+\-\d+$)",
       {"af-south-1", "ap-east-1", "ap-northeast-1", "ap-northeast-2", "ap-northeast-3",
        "ap-south-1", "ap-south-2", "ap-southeast-1", "ap-southeast-2", "ap-southeast-3",
        "ap-southeast-4", "ap-southeast-5", "ap-southeast-7", "ca-central-1", "ca-west-1",
        "eu-central-1", "eu-central-2", "eu-north-1", "eu-south-1", "eu-south-2", "eu-west-1",
        "eu-west-2", "eu-west-3", "il-central-1", "me-central-1", "me-south-1", "mx-central-1",
        "sa-east-1", "us-east-1", "us-east-2", "us-west-1", "us-west-2"}},
      {"aws-cn", "AWS China", "amazonaws.com.cn", R"(^cn\-\w+\-\d+$)",
       {"cn-north-1", "cn-northwest-1"}},
      {"aws-us-gov", "AWS GovCloud (US)", "amazonaws.com", R"(^us\-gov\-\w+\-\d+$)",
       {"us-gov-east-1", "us-gov-west-1"}},
      {"aws-iso", "AWS ISO (US)", "c2s.ic.gov", R"(^us\-iso\-\w+\-\d+$)",
       {"us-iso-east-1", "us-iso-west-1"}},
      {"aws-iso-b", "AWS ISOB (US)", "sc2s.sgov.gov", R"(^us\-isob\-\w+\-\d+$)",
       {"us-isob-east-1"}},
      {"aws-iso-e", "AWS ISOE (Europe)", "cloud.adc-e.uk", R"(^eu\-isoe\-\w+\-\d+$)",
       {"eu-isoe-west-1"}},
      {"aws-iso-f", "AWS ISOF", "csp.hci.ic.gov", R"(^us\-isof\-\w+\-\d+$)",
       {"us-isof-east-1", "us-isof-south-1"}},
  };
  return partitions;
}

const Partition* PartitionForRegion(std::string_view region, bool loose) {
  // Compiled once, with patterns[i] belonging to Partitions()[i].
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> out;
    for (const auto& p : Partitions()) out.emplace_back(p.region_pattern, std::regex::ECMAScript);
    return out;
  }();
  const auto& parts = Partitions();
  // A listed name is found before any pattern is tried, so us-gov-west-1 comes from aws-us-gov's
  // list.
  for (const auto& p : parts) {
    for (const auto& r : p.regions) {
      if (r == region) return &p;
    }
  }
  std::string r(region);
  // Because \w excludes '-', the aws pattern needs exactly three dash-separated parts. So
  // us-gov-future-1 fails it and then matches aws-us-gov's pattern, while ap-future-9 matches aws.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (std::regex_match(r, patterns[i])) return &parts[i];
  }
  // Only a non-empty region gets the fallback; an empty one yields null even with loose.
  if (loose && !region.empty()) return &parts.front();
  return nullptr;
}

base::ErrorOr<ResolvedEndpoint> Resolve(std::string_view service, std::string_view region,
                                        ResolveOptions options) {
  // Checked before any lookup, so the message shows region "" and no partition search is done.
  if (region.empty()) {
    return base::Errorf(
        "could not resolve endpoint, partition: \"all partitions\", service: {}, region: \"\"",
        base::Quote(service));
  }
  const Partition* p = PartitionForRegion(region, options.loose);
  if (!p) {
    return base::Errorf("could not resolve endpoint, partition: \"all partitions\", service: {}, region: {}",
                        base::Quote(service), base::Quote(region));
  }
  // Region names are host labels: refuse anything that would change the host.
  for (char c : region) {
    // This runs after the partition lookup. With loose matching, a region containing '.' or '/'
    // first gets the aws fallback and is rejected here; in strict mode it already failed with the
    // resolve message above.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) {
      return base::Errorf("invalid region {}: not a host label", base::Quote(region));
    }
  }
  ResolvedEndpoint e;
  std::string prefix(service);
  // FIPS changes only the host prefix: sts with fips gives host prefix sts-fips, while
  // signing_name stays sts.
  if (options.fips) prefix += "-fips";
  e.url = "https://" + prefix + "." + std::string(region) + "." + p->dns_suffix;
  e.partition_id = p->id;
  e.signing_region = std::string(region);
  e.signing_name = std::string(service);
  return e;
}

}  // namespace aws::endpoints
