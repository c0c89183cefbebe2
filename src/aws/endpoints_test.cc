/*
 * Table-driven checks of endpoint resolution. There is one case per partition, covering listed,
 * pattern-matched and loosely matched regions, plus the errors for empty and host-altering regions
 * and for unclaimed regions in strict mode.
 */
#include "aws/endpoints.h"

#include <gtest/gtest.h>

namespace aws::endpoints {
namespace {

TEST(EndpointsTest, PartitionsAndHosts) {
  struct Case {
    const char* service;
    const char* region;
    bool fips;
    const char* partition;
    const char* url;
  } cases[] = {
      {"sns", "us-east-1", false, "aws", "https://sns.us-east-1.amazonaws.com"},
      {"sts", "eu-west-1", true, "aws", "https://sts-fips.eu-west-1.amazonaws.com"},
      {"s3", "cn-north-1", false, "aws-cn", "https://s3.cn-north-1.amazonaws.com.cn"},
      {"lambda", "us-gov-west-1", true, "aws-us-gov", "https://lambda-fips.us-gov-west-1.amazonaws.com"},
      {"sns", "us-iso-east-1", false, "aws-iso", "https://sns.us-iso-east-1.c2s.ic.gov"},
      {"sns", "us-isob-east-1", false, "aws-iso-b", "https://sns.us-isob-east-1.sc2s.sgov.gov"},
      {"sns", "eu-isoe-west-1", false, "aws-iso-e", "https://sns.eu-isoe-west-1.cloud.adc-e.uk"},
      {"sns", "us-isof-south-1", false, "aws-iso-f", "https://sns.us-isof-south-1.csp.hci.ic.gov"},
      // Not listed, claimed by pattern.
      {"sns", "ap-future-9", false, "aws", "https://sns.ap-future-9.amazonaws.com"},
      {"sns", "cn-future-3", false, "aws-cn", "https://sns.cn-future-3.amazonaws.com.cn"},
      // Claimed by nobody: loose matching puts it in the first partition.
      {"sns", "moon-base-1", false, "aws", "https://sns.moon-base-1.amazonaws.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region);
    ResolveOptions o;
    o.fips = c.fips;
    auto e = Resolve(c.service, c.region, o);
    ASSERT_TRUE(e.ok()) << e.error().message();
    EXPECT_EQ(e->partition_id, c.partition);
    EXPECT_EQ(e->url, c.url);
    // The signing region and name must be the inputs unchanged, so the -fips suffix shows only in
    // the URL.
    EXPECT_EQ(e->signing_region, c.region);
    EXPECT_EQ(e->signing_name, c.service);
  }
}

TEST(EndpointsTest, EmptyOrHostileRegionIsAnError) {
  auto e = Resolve("sns", "");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message(),
            "could not resolve endpoint, partition: \"all partitions\", service: \"sns\", region: \"\"");
  // Loose matching would place this region in aws, so only the host-label check can reject it.
  EXPECT_FALSE(Resolve("sns", "us-east-1.evil.com/x").ok());
  ResolveOptions strict;
  strict.loose = false;
  // Without loose, a region that no list or pattern claims is an error instead of falling into
  // aws.
  EXPECT_FALSE(Resolve("sns", "moon-base-1", strict).ok());
}

}  // namespace
}  // namespace aws::endpoints
