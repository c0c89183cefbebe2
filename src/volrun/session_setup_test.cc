/*
 * Tests the session set-up against a recording HTTP fake: region settling both ways, an account
 * fetched once from STS in the session's region, and exact start and summary lines.
 */
#include "volrun/session_setup.h"

#include "support/fake_http.h"

#include <gtest/gtest.h>

namespace volrun {
namespace {

using testsupport::FakeHttp;

aws::Session FakeSession(std::shared_ptr<FakeHttp> http, std::string region) {
  aws::Session s;
  s.handlers = aws::DefaultHandlers();
  s.config.region = region;
  s.config.http_client = std::move(http);
  s.config.credentials = aws::StaticCredentials("AKID", "secret");
  // No retries, so a failing answer surfaces on the first request.
  s.config.max_retries = 0;
  return s;
}

TEST(SessionSetupTest, RegionFlagOrSessionRegion) {
  auto http = std::make_shared<FakeHttp>([](const aws::HttpRequest&) -> base::ErrorOr<aws::HttpResponse> {
    // SettleRegion sends no request, so this answer is never used.
    return FakeHttp::Answer(500);
  });
  aws::Session s = FakeSession(http, "us-west-2");
  std::string region = "eu-west-1";
  SettleRegion(s, region);
  EXPECT_EQ(s.config.Region(), "eu-west-1");
  std::string empty;
  aws::Session t = FakeSession(http, "ap-east-1");
  SettleRegion(t, empty);
  EXPECT_EQ(empty, "ap-east-1");
}

TEST(SessionSetupTest, AccountFromCallerIdentity) {
  auto http = std::make_shared<FakeHttp>([](const aws::HttpRequest& r) -> base::ErrorOr<aws::HttpResponse> {
    // Answers only the STS host of the session's region, so success shows the request used
    // eu-west-1.
    if (r.url.host != "sts.eu-west-1.amazonaws.com") return FakeHttp::Answer(500);
    return FakeHttp::Answer(200,
                            "<GetCallerIdentityResponse><GetCallerIdentityResult><Arn>arn:aws:iam::210987654321:user/u</Arn>"
                            "<UserId>AIDA</UserId><Account>210987654321</Account></GetCallerIdentityResult>"
                            "</GetCallerIdentityResponse>");
  });
  aws::Session s = FakeSession(http, "eu-west-1");
  std::string account;
  ASSERT_FALSE(SettleAccount(s, account));
  EXPECT_EQ(account, "210987654321");
  std::string given = "111122223333";
  ASSERT_FALSE(SettleAccount(s, given));
  EXPECT_EQ(given, "111122223333");
  // The second call, with an account given, sent no request.
  EXPECT_EQ(http->requests().size(), 1u);

  std::string none;
  auto err = SettleAccount(FakeSession(http, ""), none);
  // Without a region the call fails with the wrapped region error, and the account stays empty.
  EXPECT_EQ(err.message(), "failed to get caller identity: MissingRegion: could not find region configuration");
  EXPECT_EQ(none, "");
}

TEST(SessionSetupTest, SummaryLines) {
  using namespace std::chrono_literals;
  // 62500 ms formats as 1m2.5s; 5242880 bytes are exactly 5 MiB.
  EXPECT_EQ(SummaryLine(3, 5242880, "t", "us-east-1", 62500ms), "sent 3 files (5.00MB) to t (us-east-1) in 1m2.5s");
  // 1500000 / 1048576 is about 1.4305, rounded to 1.43; an empty region prints as empty
  // parentheses.
  EXPECT_EQ(SummaryLine(1, 1500000, "t", "", 350ms), "sent 1 files (1.43MB) to t () in 350ms");
  EXPECT_EQ(SummaryLine(0, 0, "t", "eu-west-1", 0s), "sent 0 files (0.00MB) to t (eu-west-1) in 0s");
  // Single precision: 117737568.87 in double.
  EXPECT_EQ(SummaryLine(9, 123456789012345, "t", "r", 2s), "sent 9 files (117737568.00MB) to t (r) in 2s");
}

TEST(SessionSetupTest, StartLines) {
  EXPECT_EQ(StartLine(3, "s3://b/p", "eu-west-1", "t", "us-east-1"),
            "sending 3 files from s3://b/p in eu-west-1 to t in us-east-1");
  // A zero limit drops the count, and an empty region leaves the line ending in "in ".
  EXPECT_EQ(StartLine(0, "s3://b/p", "eu-west-1", "t", ""), "sending files from s3://b/p in eu-west-1 to t in ");
}

}  // namespace
}  // namespace volrun
