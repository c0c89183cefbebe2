// One signed SNS Publish round trip over a kept-alive loopback connection:
// credentials lookup, query encoding, SigV4, libcurl, the responder, XML
// parsing. The responder answers at once, so the figure is the client's.
#include "aws/session.h"
#include "aws/sns.h"
#include "support/loopback_server.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SignedPublishRoundTrip(benchmark::State& state) {
  // Lives for the whole benchmark. The responder ignores the request and returns the same Publish
  // reply every time.
  testsupport::LoopbackServer server([](const testsupport::ReceivedRequest&) {
    return testsupport::Reply::Ok(
        "<PublishResponse><PublishResult><MessageId>4b6f5a3c-0d1e-4f2a-9b8c-7d6e5f4a3b2c</MessageId>"
        "</PublishResult><ResponseMetadata><RequestId>r</RequestId></ResponseMetadata></PublishResponse>");
  });
  aws::Session s;
  s.handlers = aws::DefaultHandlers();
  s.config.region = "us-east-1";
  s.config.endpoint = server.url();
  // Fixed credentials, so the timed loop never goes to a credential source.
  s.config.credentials = std::make_shared<aws::CachedCredentials>(
      aws::StaticCredentials("AKIDBENCH", "benchsecret", "benchtoken"));
  aws::sns::Client sns(s);
  aws::sns::PublishInput in;
  in.TopicArn = "arn:aws:sns:us-east-1:123456789012:harlune-processed-data-notifications";
  in.Message = std::string(R"({"Records":[{"eventVersion":"2.1","eventSource":"aws:s3","s3":{"bucket":{"name":"b"},)"
                           R"("object":{"key":"logs/aws_cloudtrail/f.json.gz","size":1234}}}]})");
  // Two attributes, so attribute encoding is part of every signed body.
  in.MessageAttributes["type"] = {"String", "LogData", std::nullopt};
  in.MessageAttributes["id"] = {"String", "AWS.CloudTrail", std::nullopt};
  const base::Context ctx = base::Context::Background();
  for (auto _ : state) {
    auto out = sns.PublishWithContext(ctx, in);
    // On failure the run is marked failed and the loop stops, since further iterations would only
    // repeat the error.
    if (!out.ok()) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out->MessageId);
  }
  // Reports how many connections the server saw over the run, which shows whether the client
  // reused its connection.
  state.counters["connections"] = server.connections();
}
BENCHMARK(BM_SignedPublishRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
