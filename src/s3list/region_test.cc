/*
 * Tests ParseURL against a table of accepted and rejected texts, then tests GetS3Region against a
 * fake HTTP server that answers with a chosen status and region header. FakeSession builds a
 * session in a fixed region whose HTTP client is that fake. This lets the tests check which URL
 * the lookup requested under different environment settings, and how its errors are worded.
 */
#include "s3list/region.h"

#include "s3list/s3path.h"
#include "support/fake_http.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

namespace s3list {
namespace {

using testsupport::FakeHttp;

TEST(ParseURLTest, Table) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* path;
  } ok[] = {
      {"s3://my-bucket/logs/2024", "s3", "my-bucket", "/logs/2024"},
      {"S3://bucket/p", "s3", "bucket", "/p"},
      {"s3://bucket", "s3", "bucket", ""},
      {"s3://bucket/a%20b%25?q=1#frag", "s3", "bucket", "/a b%"},
      {"s3:///p", "s3", "", "/p"},
      {"gs://bucket/p", "gs", "bucket", "/p"},
      {"bucket/p", "", "", "bucket/p"},
  };
  // The scheme is folded to lower case and the path is decoded with query and fragment dropped;
  // text without "//", such as "bucket/p", gets no host.
  for (const auto& c : ok) {
    auto u = ParseURL(c.text);
    ASSERT_TRUE(u.ok()) << c.text << ": " << u.error().message();
    EXPECT_EQ(u->scheme, c.scheme) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
  }
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"s3://my bucket/x", "parse \"s3://my bucket/x\": invalid character \" \" in host name"},
      {"s3://b/%zz", "parse \"s3://b/%zz\": invalid URL escape \"%zz\""},
      {"s3://b/a%2", "parse \"s3://b/a%2\": invalid URL escape \"%2\""},
      {"://b", "parse \"://b\": missing protocol scheme"},
      {"s3://b:x/", "parse \"s3://b:x/\": invalid port \":x\" after host"},
      {"s3://b/\n", "parse \"s3://b/\\n\": net/url: invalid control character in URL"},
      {"a:b/c:d", nullptr},
  };
  for (const auto& c : bad) {
    auto u = ParseURL(c.text);
    // A null message marks input that parses: "a:b/c:d" takes the opaque branch, which returns
    // before the colon check on the first segment.
    if (!c.message) {
      EXPECT_TRUE(u.ok());  // "a" is a scheme: opaque form
      continue;
    }
    ASSERT_FALSE(u.ok()) << c.text;
    EXPECT_EQ(u.error().message(), c.message);
  }
}

aws::Session FakeSession(std::shared_ptr<FakeHttp> http) {
  aws::Session s;
  s.handlers = aws::DefaultHandlers();
  s.config.region = "us-east-1";
  s.config.http_client = std::move(http);
  s.config.credentials = aws::StaticCredentials("AKID", "secret");
  return s;
}

std::shared_ptr<FakeHttp> RegionServer(int status, std::string region) {
  return std::make_shared<FakeHttp>([=](const aws::HttpRequest&) -> base::ErrorOr<aws::HttpResponse> {
    aws::Headers h = {{"x-amz-request-id", "rid"}};
    // With an empty region the header is left out, as for the 404 answer below.
    if (!region.empty()) h.emplace_back("X-Amz-Bucket-Region", region);
    return FakeHttp::Answer(status, "", h);
  });
}

TEST(GetS3RegionTest, LooksUpTheHostsBucketPathStyleOrFips) {
  // Held for the whole test, so the cases depend only on the variables set through ScopedEnv.
  auto clean = testsupport::CleanAwsEnv();
  struct Case {
    std::optional<std::string> fips;
    std::optional<std::string> fedramp;
    const char* url;
  } cases[] = {
      {std::nullopt, std::nullopt, "https://s3.us-east-1.amazonaws.com/my-bucket"},
      {"TRUE", std::nullopt, "https://s3.us-east-1.amazonaws.com/my-bucket"},
      {"true", std::nullopt, "https://my-bucket.s3.us-east-1.amazonaws.com/"},
      {std::nullopt, "true", "https://my-bucket.s3.us-east-1.amazonaws.com/"},
  };
  for (const auto& c : cases) {
    // Each case sets or unsets both variables; per the table, only lower-case "true" moves the
    // bucket into the host name.
    testsupport::ScopedEnv env{{"FIPS_ENABLED", c.fips}, {"FEDRAMP_ENABLED", c.fedramp}};
    auto http = RegionServer(200, "eu-west-1");
    auto region = GetS3Region(FakeSession(http), "s3://my-bucket/logs/2024");
    ASSERT_TRUE(region.ok()) << region.error().message();
    EXPECT_EQ(*region, "eu-west-1");
    // Only the URL of the first request is checked.
    EXPECT_EQ(http->requests().at(0).url.String(), c.url);
  }
  // Another scheme naming a host passes this step.
  auto http = RegionServer(200, "EU");
  // The host is looked up whatever the scheme, and an "EU" answer is expected back as "eu-west-1".
  EXPECT_EQ(*GetS3Region(FakeSession(http), "gs://legacy/p"), "eu-west-1");
  EXPECT_EQ(http->requests().at(0).url.path, "/legacy");
}

TEST(GetS3RegionTest, ErrorsNameThePathAndTheCauseTwice) {
  auto clean = testsupport::CleanAwsEnv();
  auto bad = GetS3Region(FakeSession(RegionServer(200, "x")), "s3://my bucket/x");
  ASSERT_FALSE(bad.ok());
  const std::string cause = "parse \"s3://my bucket/x\": invalid character \" \" in host name";
  // The cause appears twice because RegionError puts its message into the text and also wraps it.
  EXPECT_EQ(bad.error().message(),
            "failed to find bucket region for provided path s3://my bucket/x: " + cause + ": " + cause);
  auto missing = GetS3Region(FakeSession(RegionServer(404, "")), "s3://nope/x");
  ASSERT_FALSE(missing.ok());
  // A 404 without a region header yields a NotFound error that carries the status and request id.
  const std::string not_found = "NotFound: Not Found\n\tstatus code: 404, request id: rid";
  EXPECT_EQ(missing.error().message(),
            "failed to find bucket region for provided path s3://nope/x: " + not_found + ": " + not_found);
}

}  // namespace
}  // namespace s3list
