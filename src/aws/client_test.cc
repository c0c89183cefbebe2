// Operations, protocols and errors, against a recording HTTP stand-in.
#include "aws/errors.h"
#include "aws/lambda.h"
#include "aws/s3.h"
#include "aws/session.h"
#include "aws/sns.h"
#include "aws/sts.h"
#include "cli/logger.h"
#include "support/fake_http.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

namespace aws {
namespace {

using testsupport::FakeHttp;
const base::Context kBg = base::Context::Background();

// Every request gets the same status, body and headers. The lambda captures them by value, so it
// outlives the arguments. FakeHttp records each request for later checks.
std::shared_ptr<FakeHttp> Answering(int status, std::string body = {}, Headers headers = {}) {
  return std::make_shared<FakeHttp>([=](const HttpRequest&) -> base::ErrorOr<HttpResponse> {
    return FakeHttp::Answer(status, body, headers);
  });
}

// max_retries 0 makes each failing call send exactly one request, so request counts are exact.
Session TestSession(std::shared_ptr<HttpClient> http, std::string region = "us-east-1") {
  Session s;
  s.handlers = DefaultHandlers();
  s.config.region = region;
  s.config.http_client = std::move(http);
  s.config.credentials = StaticCredentials("AKIDTEST", "secretkey", "sessiontoken");
  s.config.max_retries = 0;
  return s;
}

// Query-protocol error XML becomes "Code: Message", then a tab-indented line with the status and
// request id.
TEST(ClientTest, QueryErrorsPrintLikeAwsTools) {
  auto http = Answering(403,
                        "<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code>"
                        "<Message>User is not authorized</Message></Error>"
                        "<RequestId>req-1</RequestId></ErrorResponse>");
  sts::Client sts(TestSession(http));
  auto out = sts.GetCallerIdentity();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "AccessDenied: User is not authorized\n\tstatus code: 403, request id: req-1");
  const ServiceError* e = AsServiceError(out.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "AccessDenied");
  EXPECT_EQ(e->status, 403);
  EXPECT_EQ(e->request_id, "req-1");
  EXPECT_EQ(http->requests().size(), 1u);  // not retryable
}

// With an empty REST body, the code and message come from the status: 404 becomes "NotFound: Not
// Found". The host id comes from x-amz-id-2 or the HostId element. For Lambda, the code is the
// part of X-Amzn-ErrorType before the colon, and the message comes from the JSON "message".
TEST(ClientTest, RestErrorsAndBodilessAnswers) {
  struct Case {
    int status;
    std::string body;
    Headers headers;
    std::string want;
  } cases[] = {
      {404, "", {{"x-amz-request-id", "r2"}, {"x-amz-id-2", "h2"}},
       "NotFound: Not Found\n\tstatus code: 404, request id: r2, host id: h2"},
      {403, "<Error><Code>AccessDenied</Code><Message>Access Denied</Message><RequestId>r3</RequestId><HostId>h3</HostId></Error>",
       {}, "AccessDenied: Access Denied\n\tstatus code: 403, request id: r3, host id: h3"},
  };
  for (const auto& c : cases) {
    s3::Client s3(TestSession(Answering(c.status, c.body, c.headers)));
    s3::ListObjectsV2Input in;
    in.Bucket = "b";
    auto out = s3.ListObjectsV2WithContext(kBg, in);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().message(), c.want);
  }
  lambda::Client lam(TestSession(Answering(404, R"({"Type":"User","message":"Function not found: f"})",
                                           {{"X-Amzn-ErrorType", "ResourceNotFoundException:http://x/"},
                                            {"x-amzn-RequestId", "r4"}})));
  lambda::InvokeInput in;
  in.FunctionName = "f";
  auto out = lam.InvokeWithContext(kBg, in);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "ResourceNotFoundException: Function not found: f\n\tstatus code: 404, request id: r4");
}

TEST(ClientTest, PublishEncodesAttributesAndDumps) {
  auto http = Answering(200, "<PublishResponse><PublishResult><MessageId>m-1</MessageId></PublishResult></PublishResponse>");
  sns::Client sns(TestSession(http));
  sns::PublishInput in;
  in.TopicArn = "arn:aws:sns:us-east-1:123456789012:t";
  in.Message = R"({"Records":[{"s3":"a b&c"}]})";
  in.MessageAttributes["type"] = {"String", "LogData", std::nullopt};
  in.MessageAttributes["id"] = {"String", "AWS.CloudTrail", std::nullopt};
  auto out = sns.PublishWithContext(kBg, in);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->MessageId, "m-1");
  auto req = http->requests().at(0);
  EXPECT_EQ(req.url.String(), "https://sns.us-east-1.amazonaws.com/");
  // Action and Version come first, then the other fields in name order. Attribute entries are
  // numbered from 1 in key order, so "id" comes before "type". Spaces encode as %20, not '+'.
  EXPECT_EQ(req.body,
            "Action=Publish&Version=2010-03-31&Message=%7B%22Records%22%3A%5B%7B%22s3%22%3A%22a%20b%26c%22%7D%5D%7D"
            "&MessageAttributes.entry.1.Name=id&MessageAttributes.entry.1.Value.DataType=String"
            "&MessageAttributes.entry.1.Value.StringValue=AWS.CloudTrail"
            "&MessageAttributes.entry.2.Name=type&MessageAttributes.entry.2.Value.DataType=String"
            "&MessageAttributes.entry.2.Value.StringValue=LogData"
            "&TopicArn=arn%3Aaws%3Asns%3Aus-east-1%3A123456789012%3At");
  // The dump lists fields by name, with keys in order, and leaves out unset optionals such as
  // BinaryValue.
  EXPECT_EQ(fmt::format("{}", in),
            "&sns.PublishInput{Message:\"{\\\"Records\\\":[{\\\"s3\\\":\\\"a b&c\\\"}]}\", "
            "MessageAttributes:map[string]*sns.MessageAttributeValue{\"id\":{DataType:\"String\", "
            "StringValue:\"AWS.CloudTrail\"}, \"type\":{DataType:\"String\", StringValue:\"LogData\"}}, "
            "TopicArn:\"arn:aws:sns:us-east-1:123456789012:t\"}");
}

TEST(ClientTest, ListObjectsV2PagesDecodeKeysAndFollowTokens) {
  int call = 0;
  auto http = std::make_shared<FakeHttp>([&](const HttpRequest& r) -> base::ErrorOr<HttpResponse> {
    ++call;
    if (call == 1) {
      // The first page sends no continuation token.
      EXPECT_EQ(r.url.query, "list-type=2&encoding-type=url&prefix=logs%2F");
      return FakeHttp::Answer(200,
                              "<ListBucketResult><EncodingType>url</EncodingType><IsTruncated>true</IsTruncated>"
                              "<NextContinuationToken>tok+1/=</NextContinuationToken>"
                              "<Contents><Key>logs/a%20b%2Bc%25.json</Key><Size>5</Size></Contents>"
                              "<Contents><Key>logs/dir+x/</Key><Size>0</Size></Contents></ListBucketResult>");
    }
    // The second page carries the token percent-encoded: "tok+1/=" becomes "tok%2B1%2F%3D".
    EXPECT_EQ(r.url.query, "list-type=2&continuation-token=tok%2B1%2F%3D&encoding-type=url&prefix=logs%2F");
    return FakeHttp::Answer(200,
                            "<ListBucketResult><EncodingType>url</EncodingType><IsTruncated>false</IsTruncated>"
                            "<Contents><Key>logs/%E2%82%AC</Key></Contents></ListBucketResult>");
  });
  s3::Client s3(TestSession(http, "eu-west-1"));
  s3::ListObjectsV2Input in;
  in.Bucket = "my-bucket";
  in.Prefix = "logs/";
  std::vector<std::pair<std::string, int64_t>> seen;
  std::vector<bool> lasts;
  auto err = s3.ListObjectsV2PagesWithContext(kBg, in, [&](const s3::ListObjectsV2Output& page, bool last) {
    for (const auto& o : page.Contents) seen.emplace_back(o.Key.value_or("?"), o.Size.value_or(-1));
    lasts.push_back(last);
    return true;
  });
  ASSERT_FALSE(err) << err.message();
  // With EncodingType url, keys are decoded: "+" becomes a space ("dir+x" becomes "dir x"), "%2B"
  // becomes "+" and "%25" becomes "%". A Contents entry without Size gives -1 through value_or.
  std::vector<std::pair<std::string, int64_t>> want = {
      {"logs/a b+c%.json", 5}, {"logs/dir x/", 0}, {"logs/\xE2\x82\xAC", -1}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(lasts, (std::vector<bool>{false, true}));
  EXPECT_EQ(http->requests().at(0).url.host, "my-bucket.s3.eu-west-1.amazonaws.com");
  EXPECT_EQ(http->requests().at(0).url.path, "/");
}

TEST(ClientTest, PagingStopsWhenTheHandlerDeclines) {
  auto http = Answering(200, "<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>t</NextContinuationToken></ListBucketResult>");
  s3::Client s3(TestSession(http));
  s3::ListObjectsV2Input in;
  in.Bucket = "b";
  int pages = 0;
  // The handler declines on the third page. Paging then stops with no error after three requests,
  // even though each page says it is truncated.
  EXPECT_FALSE(s3.ListObjectsV2PagesWithContext(kBg, in, [&](const auto&, bool) { return ++pages < 3; }));
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(http->requests().size(), 3u);
}

// The region comes from the header whatever the status is: 200, 301 and 403 all succeed. An empty
// or missing header gives us-east-1, "EU" maps to eu-west-1, and a 404 with no header is an error.
TEST(ClientTest, BucketRegionLookup) {
  struct Case {
    int status;
    Headers headers;
    std::string want;  // region, or the error text
    bool ok;
  } cases[] = {
      {200, {{"X-Amz-Bucket-Region", "eu-west-1"}}, "eu-west-1", true},
      {301, {{"x-amz-bucket-region", "ap-south-1"}}, "ap-south-1", true},
      {403, {{"X-Amz-Bucket-Region", "us-west-2"}}, "us-west-2", true},
      {200, {{"X-Amz-Bucket-Region", ""}}, "us-east-1", true},
      {200, {}, "us-east-1", true},
      {200, {{"X-Amz-Bucket-Region", "EU"}}, "eu-west-1", true},
      {404, {{"x-amz-request-id", "r9"}}, "NotFound: Not Found\n\tstatus code: 404, request id: r9", false},
  };
  for (const auto& c : cases) {
    auto http = Answering(c.status, "", c.headers);
    auto region = s3::GetBucketRegion(kBg, TestSession(http), "my-bucket", "");
    ASSERT_EQ(region.ok(), c.ok) << c.want;
    EXPECT_EQ(c.ok ? *region : region.error().message(), c.want);
    auto req = http->requests().at(0);
    EXPECT_EQ(req.method, "HEAD");
    EXPECT_EQ(req.url.String(), "https://s3.us-east-1.amazonaws.com/my-bucket");
    EXPECT_EQ(FindHeader(req.headers, "Authorization"), nullptr);  // unsigned
  }
  // The hint picks the region; a later option turns path-style off again.
  auto http = Answering(200, "", {{"X-Amz-Bucket-Region", "eu-west-1"}});
  // The hint sets the endpoint's region, and WithPathStyle(false) puts the bucket in the host.
  ASSERT_TRUE(s3::GetBucketRegion(kBg, TestSession(http), "my-bucket", "eu-west-2", {s3::WithPathStyle(false)}).ok());
  EXPECT_EQ(http->requests().at(0).url.String(), "https://my-bucket.s3.eu-west-2.amazonaws.com/");
  // An empty bucket name fails the parameter check before any request.
  auto empty = s3::GetBucketRegion(kBg, TestSession(http), "", "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(),
            "InvalidParameter: 1 validation error(s) found.\n- minimum field size of 1, HeadBucketInput.Bucket.");
}

// A function error arrives in a 200 answer, so the call succeeds and exposes the error only
// through FunctionError. The function name is percent-encoded as one path segment.
TEST(ClientTest, LambdaInvokeReportsFunctionErrorsAndSendsClientContext) {
  auto http = Answering(200, R"({"errorMessage":"boom"})", {{"X-Amz-Function-Error", "Unhandled"}});
  lambda::Client lam(TestSession(http));
  lambda::InvokeInput in;
  in.FunctionName = "arn:aws:lambda:us-east-1:1:function:f";
  in.Payload = R"({"ListAvailableLogTypes":{}})";
  in.ClientContext = "e30=";
  auto out = lam.InvokeWithContext(kBg, in);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->FunctionError, "Unhandled");
  EXPECT_EQ(out->Payload, R"({"errorMessage":"boom"})");
  auto req = http->requests().at(0);
  EXPECT_EQ(req.url.path, "/2015-03-31/functions/arn%3Aaws%3Alambda%3Aus-east-1%3A1%3Afunction%3Af/invocations");
  EXPECT_EQ(*FindHeader(req.headers, "X-Amz-Client-Context"), "e30=");
  EXPECT_EQ(req.body, in.Payload);
}

// Both checks fail before any HTTP request is made, so the recorder stays empty.
TEST(ClientTest, MissingRegionAndMissingCredentials) {
  auto http = Answering(200);
  sts::Client no_region(TestSession(http, ""));
  EXPECT_EQ(no_region.GetCallerIdentity().error().message(), "MissingRegion: could not find region configuration");
  Session s = TestSession(http);
  s.config.credentials = nullptr;
  sts::Client no_creds(s);
  EXPECT_TRUE(no_creds.GetCallerIdentity().error().message().starts_with("NoCredentialProviders"));
  EXPECT_TRUE(http->requests().empty());
}

// AWS_MAX_ATTEMPTS counts the first try, so 5 attempts become max_retries 4. The SNS-specific URL
// beats the generic one, while S3 falls back to the generic one.
TEST(SessionTest, EnvironmentSourcesAndEndpointOverrides) {
  auto clean = testsupport::CleanAwsEnv();
  testsupport::ScopedEnv env{{"AWS_DEFAULT_REGION", "eu-west-3"},
                             {"AWS_ENDPOINT_URL", "http://127.0.0.1:1/all"},
                             {"AWS_ENDPOINT_URL_SNS", "http://127.0.0.1:2"},
                             {"AWS_MAX_ATTEMPTS", "5"}};
  auto s = NewSession();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->config.Region(), "eu-west-3");
  EXPECT_EQ(s->config.max_retries, 4);
  sns::Client sns(*s);
  s3::Client s3(*s);
  EXPECT_EQ(sns.base().info.endpoint, "http://127.0.0.1:2");
  EXPECT_EQ(s3.base().info.endpoint, "http://127.0.0.1:1/all");
  {
    // AWS_REGION is preferred over the outer AWS_DEFAULT_REGION, and the ignore flag drops every
    // configured endpoint URL.
    testsupport::ScopedEnv region{{"AWS_REGION", "ap-east-1"}, {"AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "true"}};
    auto s2 = NewSession();
    EXPECT_EQ(s2->config.Region(), "ap-east-1");
    EXPECT_EQ(sns::Client(*s2).base().info.endpoint, "https://sns.ap-east-1.amazonaws.com");
  }
  // An explicit configuration wins over the environment.
  auto s3s = NewSession({Config().WithRegion("us-west-1").WithEndpoint("http://127.0.0.1:3")});
  EXPECT_EQ(sns::Client(*s3s).base().info.endpoint, "http://127.0.0.1:3");
  testsupport::ScopedEnv missing{{"AWS_PROFILE", "nope"}};
  EXPECT_EQ(NewSession().error().message(),
            "SharedConfigProfileNotExistsError: failed to get profile, profile \"nope\" does not exist");
}

TEST(SessionTest, FipsEndpointsAndCopiesCarryHandlers) {
  auto http = Answering(200, "<GetCallerIdentityResponse><GetCallerIdentityResult><Account>123</Account></GetCallerIdentityResult></GetCallerIdentityResponse>");
  Session s = TestSession(http);
  s.handlers.build.PushBackNamed({"test.marker", [](Request& r) { SetHeader(r.http_request.headers, "X-Marker", "1"); }});
  // Copy leaves the original's FIPS state unset. The copy keeps the custom build handler, which
  // the X-Marker header on the request proves.
  Session fips = s.Copy({Config().WithUseFIPSEndpoint(FIPSEndpointState::kEnabled)});
  EXPECT_EQ(s.config.use_fips_endpoint, FIPSEndpointState::kUnset);
  auto id = sts::Client(fips).GetCallerIdentity();
  ASSERT_TRUE(id.ok()) << id.error().message();
  EXPECT_EQ(id->Account, "123");
  auto req = http->requests().at(0);
  EXPECT_EQ(req.url.host, "sts-fips.us-east-1.amazonaws.com");
  EXPECT_EQ(*FindHeader(req.headers, "X-Marker"), "1");
}

// Secrets never reach log lines, error texts or dumps, at any level.
class CaptureSink : public opstools::Sink {
 public:
  // Appends every log line, so the test can search the whole log afterwards.
  void Write(std::string_view line) override { text += std::string(line); }
  void Sync() override {}
  std::string text;
};

TEST(SecurityTest, NoSecretInLogsErrorsOrDumps) {
  const std::string secret = "SECRETKEY/abcdefghijklmnopqrstuvwxyz0123";
  const std::string token = "SESSIONTOKEN-zyxwvutsrqponmlkjihgfedcba";
  auto http = Answering(403, "<ErrorResponse><Error><Code>SignatureDoesNotMatch</Code><Message>bad signature</Message></Error></ErrorResponse>");
  auto sink = std::make_shared<CaptureSink>();
  opstools::LoggerOptions lo;
  lo.threshold = opstools::Level::kDebug;
  lo.sink = sink;
  Session s = TestSession(http);
  s.config.credentials = StaticCredentials("AKIDSEC", secret, token);
  s.config.logger = std::make_shared<opstools::Logger>(lo);
  sns::Client sns(s);
  sns::PublishInput in;
  in.TopicArn = "arn:aws:sns:us-east-1:1:t";
  in.Message = "m";
  auto out = sns.PublishWithContext(kBg, in);
  ASSERT_FALSE(out.ok());
  std::string auth = *FindHeader(http->requests().at(0).headers, "Authorization");
  // "Signature=" is 10 characters, and the remainder must be the 64-character hex signature.
  std::string signature = auth.substr(auth.find("Signature=") + 10);
  ASSERT_EQ(signature.size(), 64u);
  ASSERT_NE(sink->text.find("aws request sns/Publish"), std::string::npos);
  // The same three values are searched for in the debug log, the error text and the request dump.
  for (const std::string& text : {sink->text, out.error().message(), in.GoString()}) {
    EXPECT_EQ(text.find(secret), std::string::npos);
    EXPECT_EQ(text.find(token), std::string::npos);
    EXPECT_EQ(text.find(signature), std::string::npos);
  }
  sts::AssumeRoleWithWebIdentityInput web;
  // A SecretString field must also stay out of the dump.
  web.WebIdentityToken = SecretString("eyJWEBTOKEN");
  EXPECT_EQ(web.GoString().find("eyJWEBTOKEN"), std::string::npos);
}

}  // namespace
}  // namespace aws
