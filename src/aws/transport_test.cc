// The curl transport and the default retry policy against loopback servers.
#include "aws/errors.h"
#include "aws/http.h"
#include "aws/request.h"
#include "aws/retry.h"
#include "aws/sns.h"
#include "aws/sts.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <thread>

namespace aws {
namespace {

using testsupport::LoopbackServer;
using testsupport::Reply;
// Background context shared by every test.
const base::Context kBg = base::Context::Background();

// Minimal successful Publish answer; SequenceNumber is absent and reads as empty.
const char kPublishOk[] =
    "<PublishResponse><PublishResult><MessageId>m</MessageId></PublishResult></PublishResponse>";

// Points a session at the loopback server with static test keys, the curl client and a 2 s connect
// timeout. Each test chooses the retry count and read timeout.
Session LoopbackSession(const LoopbackServer& server, int max_retries,
                        std::chrono::milliseconds read_timeout = std::chrono::milliseconds(10000)) {
  Session s;
  s.handlers = DefaultHandlers();
  s.config.region = "us-east-1";
  s.config.endpoint = server.url();
  s.config.credentials = StaticCredentials("AKIDTEST", "secret");
  s.config.max_retries = max_retries;
  HttpClientOptions o;
  o.read_timeout = read_timeout;
  o.connect_timeout = std::chrono::milliseconds(2000);
  s.config.http_client = NewCurlHttpClient(o);
  return s;
}

sns::PublishInput Message() {
  sns::PublishInput in;
  in.TopicArn = "arn:aws:sns:us-east-1:1:t";
  in.Message = "hello";
  return in;
}

// Five publishes through one client must reuse a single connection. The first request also has to
// carry a SigV4 Authorization header for the test key and the form content type.
TEST(TransportTest, ConnectionsAreKeptAlive) {
  LoopbackServer server([](const auto&) { return Reply::Ok(kPublishOk); });
  sns::Client sns(LoopbackSession(server, 0));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(sns.PublishWithContext(kBg, Message()).ok());
  EXPECT_EQ(server.requests(), 5);
  EXPECT_EQ(server.connections(), 1);
  auto got = server.received().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_TRUE(got.Header("Authorization").starts_with("AWS4-HMAC-SHA256 Credential=AKIDTEST/"));
  EXPECT_EQ(got.Header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
}

TEST(TransportTest, TransportErrorsReadLikeGo) {
  LoopbackServer reset([](const auto&) { return Reply::Reset(); });
  auto out = sns::Client(LoopbackSession(reset, 0)).PublishWithContext(kBg, Message());
  ASSERT_FALSE(out.ok());
  const std::string& msg = out.error().message();
  // The message is checked only at both ends, because the client's local port in the middle
  // varies.
  EXPECT_TRUE(msg.starts_with("RequestError: send request failed\ncaused by: Post \"" + reset.url() + "/\": read tcp 127.0.0.1:"))
      << msg;
  EXPECT_TRUE(msg.ends_with("->127.0.0.1:" + std::to_string(reset.port()) + ": read: connection reset by peer")) << msg;

  // The stalled server never answers, so the 1 s read timeout must fire and be classified as
  // kReadTimeout.
  LoopbackServer stall([](const auto&) { return Reply::Stall(); });
  auto slow = sns::Client(LoopbackSession(stall, 0, std::chrono::milliseconds(1000))).PublishWithContext(kBg, Message());
  ASSERT_FALSE(slow.ok());
  EXPECT_TRUE(slow.error().message().ends_with(": i/o timeout")) << slow.error().message();
  const TransportError* t = AsTransportError(slow.error());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, TransportError::Kind::kReadTimeout);
}

// Each case allows two retries, so three requests at most. For example, 503 twice then success
// takes three requests, one throttle takes two, AccessDenied and a reset stop after one, and
// constant 500s run out at three.
TEST(RetryTest, DefaultPolicyClasses) {
  struct Case {
    const char* name;
    std::function<Reply(int)> reply;  // by attempt number, from 1
    int want_attempts;
    bool ok;
  } cases[] = {
      {"5xx retried", [](int n) { return n < 3 ? Reply::Status(503) : Reply::Ok(kPublishOk); }, 3, true},
      {"throttling retried",
       [](int n) {
         return n < 2 ? Reply::Status(400, "<ErrorResponse><Error><Code>Throttling</Code><Message>Rate exceeded</Message></Error></ErrorResponse>")
                      : Reply::Ok(kPublishOk);
       },
       2, true},
      {"access denied final",
       [](int) { return Reply::Status(403, "<ErrorResponse><Error><Code>AccessDenied</Code><Message>no</Message></Error></ErrorResponse>"); },
       1, false},
      {"reset after the request was sent is final", [](int) { return Reply::Reset(); }, 1, false},
      {"retries run out", [](int) { return Reply::Status(500); }, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> n{0};
    LoopbackServer server([&](const auto&) { return c.reply(++n); });
    Session s = LoopbackSession(server, 2);
    auto retryer = std::make_shared<DefaultRetryer>(2);
    // Delays are cut to 1 ms so the retried cases finish quickly.
    retryer->MinRetryDelay = std::chrono::milliseconds(1);
    retryer->MinThrottleDelay = std::chrono::milliseconds(1);
    s.config.retryer = retryer;
    auto out = sns::Client(s).PublishWithContext(kBg, Message());
    EXPECT_EQ(out.ok(), c.ok) << (out.ok() ? "" : out.error().message());
    EXPECT_EQ(server.requests(), c.want_attempts);
  }
}

// For retry_count n the delay must lie between cap/2 and cap, with cap = 30 ms × 2^n; for example,
// n = 3 allows 120 to 240 ms. A count of 40 must still stay within 300 s.
TEST(RetryTest, BackOffGrowsWithJitterAndThrottlesWait) {
  DefaultRetryer r;
  Request req;
  req.error = NewServiceError("InternalError", "x", 500);
  for (int n = 0; n < 5; ++n) {
    req.retry_count = n;
    auto d = r.RetryRules(req);
    auto cap = std::chrono::milliseconds(30) * (1 << n);
    EXPECT_GE(d, cap / 2);
    EXPECT_LE(d, cap);
  }
  req.retry_count = 40;
  EXPECT_LE(r.RetryRules(req), std::chrono::seconds(300));
  req.retry_count = 0;
  req.error = NewServiceError("ThrottlingException", "slow down", 400);
  // A throttling error waits at least 250 ms even on the first retry.
  EXPECT_GE(r.RetryRules(req), std::chrono::milliseconds(250));
  // With retryable false, ShouldRetry refuses; with it true, even a 403 AccessDenied is accepted,
  // so here the flag decides rather than the error code.
  req.retryable = false;
  EXPECT_FALSE(r.ShouldRetry(req));
  req.retryable = true;
  req.error = NewServiceError("AccessDenied", "x", 403);
  EXPECT_TRUE(r.ShouldRetry(req));
}

// The 30 s minimum back-off would outlast the test, so cancelling after 200 ms must end the wait.
// The call has to return within 5 s after a single request.
TEST(RetryTest, CancelledContextEndsTheWait) {
  LoopbackServer server([](const auto&) { return Reply::Status(503); });
  Session s = LoopbackSession(server, 5);
  auto slow = std::make_shared<DefaultRetryer>(5);
  slow->MinRetryDelay = std::chrono::seconds(30);
  slow->MaxRetryDelay = std::chrono::seconds(60);
  s.config.retryer = slow;
  auto [ctx, cancel] = kBg.WithCancel();
  // cancel is captured by copy so the thread can call it after the structured binding's scope is
  // entered.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto out = sns::Client(s).PublishWithContext(ctx, Message());
  canceller.join();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "RequestCanceled: request context canceled\ncaused by: context canceled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(server.requests(), 1);
}

}  // namespace
}  // namespace aws
