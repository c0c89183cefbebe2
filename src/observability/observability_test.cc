/*
 * Tests the tracing switches and how the tracer, the trace-propagation handlers and the
 * function-wrapper scope fit together. Sessions use a fake HTTP client that records each request
 * and answers 200. The tests then read back the X-Amz-Client-Context header that was actually
 * sent, and the spans the process-wide sink collected. The finished-span sink and the invocation
 * scope are process-wide, so each test that installs them clears them before its own state goes
 * away. Lambda Invoke requests are expected to carry the caller's trace entries in the client
 * context's custom map and to produce no request span.
 */
#include "observability/observability.h"

#include "aws/crypto.h"
#include "aws/lambda.h"
#include "aws/sns.h"
#include "awssession/awssession.h"
#include "observability/serverless.h"
#include "observability/tracepropagation/tracepropagation.h"
#include "observability/tracer.h"
#include "support/fake_http.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

namespace tracepropagation {
namespace {

using testsupport::FakeHttp;
// A context carrying no span, so handlers must look elsewhere for one or inject nothing.
const base::Context kBg = base::Context::Background();

TEST(SwitchesTest, TracingEnabledAndFipsEnabled) {
  // Clears the AWS-related environment for the test's life, so ambient variables cannot change
  // what the cases expect.
  auto clean = testsupport::CleanAwsEnv();
  // Only exact boolean spellings count: "yes" and the mixed-case "tRUE" read as off, as do unset
  // and empty.
  struct Case {
    std::optional<std::string> value;
    bool want;
  } tracing[] = {{std::nullopt, false}, {"", false}, {"yes", false}, {"T", true}, {"1", true},
                 {"True", true}, {"TRUE", true}, {"tRUE", false}, {"0", false}, {"False", false}};
  for (const auto& c : tracing) {
    testsupport::ScopedEnv env{{"DD_TRACE_ENABLED", c.value}};
    EXPECT_EQ(observability::TracingEnabled(), c.want) << c.value.value_or("<unset>");
  }
  // Per these cases, FIPS_ENABLED is matched case-sensitively ("TRUE" and "1" are off),
  // FEDRAMP_ENABLED alone also turns it on, and the pair false/True is off.
  struct Fips {
    std::optional<std::string> fips, fedramp;
    bool want;
  } fips[] = {{"true", std::nullopt, true},  {"TRUE", std::nullopt, false}, {std::nullopt, "true", true},
              {"false", "True", false},      {"1", std::nullopt, false},    {std::nullopt, std::nullopt, false}};
  for (const auto& c : fips) {
    testsupport::ScopedEnv env{{"FIPS_ENABLED", c.fips}, {"FEDRAMP_ENABLED", c.fedramp}};
    EXPECT_EQ(awssession::FipsEnabled(), c.want);
    // The switch must reach both the session config and the endpoint a client resolves, here the
    // sns-fips host in us-east-1.
    auto s = awssession::New({aws::Config().WithRegion("us-east-1")});
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->config.use_fips_endpoint == aws::FIPSEndpointState::kEnabled, c.want);
    EXPECT_EQ(aws::sns::Client(*s).base().info.endpoint,
              c.want ? "https://sns-fips.us-east-1.amazonaws.com" : "https://sns.us-east-1.amazonaws.com");
  }
}

TEST(SessionWrapTest, HandlerNamesAndOrder) {
  auto clean = testsupport::CleanAwsEnv();
  // Built before DD_TRACE_ENABLED is set, so this session is unwrapped and gives the baseline
  // handler counts.
  auto plain = observability::NewSession({aws::Config().WithRegion("us-east-1")});
  ASSERT_TRUE(plain.ok());
  testsupport::ScopedEnv env{{"DD_TRACE_ENABLED", "t"}};
  auto traced = observability::NewSession({aws::Config().WithRegion("us-east-1")});
  ASSERT_TRUE(traced.ok());
  // Dedupe must come before inject, so the tracer handlers are removed from an Invoke before
  // anything else runs; these two are the only build handlers added.
  std::vector<std::string> build = traced->handlers.build.Names();
  ASSERT_GE(build.size(), 3u);
  EXPECT_EQ(build[0], kDedupeSpansHandlerName);
  EXPECT_EQ(build[1], kInjectSpansHandlerName);
  EXPECT_EQ(build.size(), plain->handlers.build.Len() + 2);
  // The tracer's send handler goes first and its complete handler last, so the span covers the
  // whole send and completion.
  EXPECT_EQ(traced->handlers.send.Names().front(), tracer::kSendHandlerName);
  EXPECT_EQ(traced->handlers.complete.Names().back(), tracer::kCompleteHandlerName);
  // Wrapping copies: the given session keeps its lists.
  aws::Session again = WrapSessionWithHarluneHandlers(*plain);
  EXPECT_EQ(again.handlers.build.Len(), plain->handlers.build.Len() + 2);
}

// A traced session answering every request with 200 and `body`.
struct Traced {
  std::shared_ptr<FakeHttp> http;
  aws::Session session;
  std::vector<std::string> finished;  // operation tags of finished request spans
};

// The sink holds the raw Traced address. That stays valid because the object lives on the heap
// behind the unique_ptr. The sink is process-wide, so each caller resets it to null before the
// Traced is destroyed.
std::unique_ptr<Traced> MakeTraced(std::string body = "<PublishResponse/>") {
  auto t = std::make_unique<Traced>();
  t->http = std::make_shared<FakeHttp>([body](const aws::HttpRequest&) -> base::ErrorOr<aws::HttpResponse> {
    return FakeHttp::Answer(200, body);
  });
  aws::Session s;
  s.handlers = aws::DefaultHandlers();
  s.config.region = "us-east-1";
  s.config.http_client = t->http;
  s.config.credentials = aws::StaticCredentials("AKID", "secret");
  // Order matters: the tracer wrap adds the send and complete handlers that the outer propagation
  // handlers then remove for Lambda Invoke.
  t->session = WrapSessionWithHarluneHandlers(tracer::WrapSession(s));
  tracer::SetFinishedSpanSink([p = t.get()](const tracer::Span& span) {
    // Records only the aws.operation tag, which the tracer's send handler sets to the operation
    // name.
    p->finished.push_back(span.Tags()["aws.operation"]);
  });
  return t;
}

// Returns an empty string when the header is absent, so an unset header and an empty one compare
// equal here.
std::string ClientContextOf(const aws::HttpRequest& r) {
  const std::string* h = aws::FindHeader(r.headers, "X-Amz-Client-Context");
  return h ? *h : "";
}

TEST(TracePropagationTest, LambdaInvokeCarriesTraceContextAndNoRequestSpan) {
  auto t = MakeTraced();
  auto span = tracer::StartSpan("caller");
  base::Context ctx = tracer::ContextWithSpan(kBg, span);

  aws::lambda::InvokeInput in;
  in.FunctionName = "f";
  ClientContext existing;
  existing.Client.AppTitle = "app";
  // The merge must replace the old trace id and keep the unrelated "keep" entry.
  existing.Custom = std::map<std::string, std::string>{{"keep", "me"}, {"x-datadog-trace-id", "old"}};
  in.ClientContext = aws::crypto::Base64Encode(encodeClientContextJSON(existing));
  ASSERT_TRUE(aws::lambda::Client(t->session).InvokeWithContext(ctx, in).ok());
  aws::sns::PublishInput pub;
  pub.TopicArn = "arn:aws:sns:us-east-1:1:t";
  pub.Message = "m";
  ASSERT_TRUE(aws::sns::Client(t->session).PublishWithContext(ctx, pub).ok());
  tracer::SetFinishedSpanSink(nullptr);

  // Request 0 is the Invoke and request 1 the Publish, in the order they went through the fake
  // client.
  auto cc = decodeClientContext(ClientContextOf(t->http->requests().at(0)));
  ASSERT_TRUE(cc.ok()) << cc.error().message();
  EXPECT_EQ(cc->Client.AppTitle, "app");
  // Env was never set, so it encodes as JSON null and decodes back to absent.
  EXPECT_FALSE(cc->Env.has_value());
  // The injected ids are the caller span's, in decimal; the sampling priority is the default 1
  // because the span is a root.
  std::map<std::string, std::string> want = {
      {"keep", "me"},
      {"x-datadog-trace-id", std::to_string(span->Context().trace_id)},
      {"x-datadog-parent-id", std::to_string(span->Context().span_id)},
      {"x-datadog-sampling-priority", "1"}};
  EXPECT_EQ(*cc->Custom, want);
  EXPECT_EQ(ClientContextOf(t->http->requests().at(1)), "");  // SNS untouched
  // Only Publish finished a span, because the dedupe handler stripped the tracer's send and
  // complete handlers from the Invoke.
  EXPECT_EQ(t->finished, std::vector<std::string>{"Publish"});  // no span for Invoke
}

TEST(TracePropagationTest, NoSpanAnywhereLeavesRequestsAlone) {
  auto t = MakeTraced();
  aws::lambda::InvokeInput in;
  in.FunctionName = "f";
  ASSERT_TRUE(aws::lambda::Client(t->session).InvokeWithContext(kBg, in).ok());
  tracer::SetFinishedSpanSink(nullptr);
  // Neither the request context nor a wrapper scope holds a span, so the build handler returns
  // before touching the input and no header is sent.
  EXPECT_EQ(aws::FindHeader(t->http->requests().at(0).headers, "X-Amz-Client-Context"), nullptr);
}

TEST(TracePropagationTest, SpanFromTheFunctionWrapperIsUsed) {
  auto t = MakeTraced();
  auto span = tracer::StartSpan("handler");
  // The scope makes this span's context the wrapper's current context, while the request itself is
  // sent with the span-less background context.
  serverless::InvocationScope scope(tracer::ContextWithSpan(kBg, span), nullptr);
  aws::lambda::InvokeInput in;
  in.FunctionName = "f";
  ASSERT_TRUE(aws::lambda::Client(t->session).InvokeWithContext(kBg, in).ok());
  tracer::SetFinishedSpanSink(nullptr);
  auto cc = decodeClientContext(ClientContextOf(t->http->requests().at(0)));
  ASSERT_TRUE(cc.ok());
  // parent-id equals the handler span's id, which shows the handler fell back to the wrapper
  // context.
  EXPECT_EQ(cc->Custom->at("x-datadog-parent-id"), std::to_string(span->Context().span_id));
}

TEST(InjectSpanContextTest, UnreadableContextsStayAndReportAMetric) {
  Carrier carrier = {{"x-datadog-trace-id", "1"}};
  auto& log = *opstools::DefaultLogger();
  std::vector<serverless::Metric> metrics;
  // Outside a function wrapper the metric is dropped.
  EXPECT_EQ(injectSpanContext(std::string("not base64!"), carrier, log), "not base64!");
  {
    // Inside this scope, each of the three failures below emits one metric; the scope ends before
    // the fresh-context checks.
    serverless::InvocationScope scope(kBg, [&](const serverless::Metric& m) { metrics.push_back(m); });
    std::string not_json = aws::crypto::Base64Encode("{nope");
    // This is valid base64 and valid JSON, but "custom" holds a number where strings are required,
    // so unmarshalling fails.
    std::string wrong_type = aws::crypto::Base64Encode(R"({"custom":{"a":1}})");
    // Each unreadable input comes back byte for byte, so the caller's client context is sent as it
    // was.
    EXPECT_EQ(injectSpanContext(std::string("%%%"), carrier, log), "%%%");
    EXPECT_EQ(injectSpanContext(not_json, carrier, log), not_json);
    EXPECT_EQ(injectSpanContext(wrong_type, carrier, log), wrong_type);
  }
  // Exactly three, because the call made outside the scope contributed none.
  ASSERT_EQ(metrics.size(), 3u);
  EXPECT_EQ(metrics[0].name, "harlune.o11y.trace_propagation.unmarshal_error");
  EXPECT_EQ(metrics[0].value, 1);
  EXPECT_EQ(metrics[0].tags, (std::vector<std::string>{"type:decode_client_context", "direction:injection"}));
  // Absent or empty: a fresh context.
  for (std::optional<std::string> none : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // For absent and empty input alike, the result is a default ClientContext with only the
    // carrier in custom, and env encodes as null.
    auto out = injectSpanContext(none, carrier, log);
    ASSERT_TRUE(out);
    std::string json;
    ASSERT_TRUE(aws::crypto::Base64Decode(*out, json));
    EXPECT_EQ(json,
              R"({"Client":{"installation_id":"","app_title":"","app_version_code":"","app_package_name":""},)"
              R"("env":null,"custom":{"x-datadog-trace-id":"1"}})");
  }
}

TEST(InjectSpanContextTest, SizeLimit) {
  auto& log = *opstools::DefaultLogger();
  ClientContext base;
  base.Custom = std::map<std::string, std::string>{{"k", ""}};
  // The carrier value pads the encoded JSON to an exact length: empty_json is the size with custom
  // {"k":""}, so carrier(n) yields n bytes of JSON.
  const size_t empty_json = encodeClientContextJSON(base).size();
  // Base64 texts come in multiples of 4: 3580 characters is the longest
  // that fits under the 3583 limit, the next size up (3584) is refused.
  auto carrier = [&](size_t json_len) { return Carrier{{"k", std::string(json_len - empty_json, 'v')}}; };
  // 2685 JSON bytes encode to 4 × ceil(2685/3) = 3580 base64 characters, which is within 3583.
  auto fits = injectSpanContext(std::nullopt, carrier(2685), log);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), 3580u);
  // 2686 bytes would encode to 3584, over the limit, so the input comes back unchanged: "" stays
  // "" and nullopt stays nullopt.
  EXPECT_EQ(injectSpanContext(std::string(""), carrier(2686), log), std::string(""));
  EXPECT_EQ(injectSpanContext(std::nullopt, carrier(2686), log), std::nullopt);
}

TEST(InjectTest, NotAnAwsRequestOrNotAnInvokeInput) {
  std::vector<serverless::Metric> metrics;
  // The scope is needed for the metrics to be delivered rather than dropped.
  serverless::InvocationScope scope(kBg, [&](const serverless::Metric& m) { metrics.push_back(m); });
  awsV1TraceInjector injector;
  auto span = tracer::StartSpan("s");
  // A null request is reported with type awsv1_request.
  injector.inject(*span, nullptr);
  aws::Request r;
  r.client_info.service_name = "lambda";
  r.operation.name = "Invoke";
  aws::sns::PublishInput not_invoke;
  // The request claims to be Lambda Invoke but its params are Publish input, so the cast to
  // InvokeInput fails and is reported as lambda_invoke.
  r.params = &not_invoke;
  injector.inject(*span, &r);
  ASSERT_EQ(metrics.size(), 2u);
  EXPECT_EQ(metrics[0].tags[0], "type:awsv1_request");
  EXPECT_EQ(metrics[1].tags[0], "type:lambda_invoke");
}

}  // namespace
}  // namespace tracepropagation
