/*
 * Tests the connection-error retryer end to end against a loopback server, and directly through a
 * decision table. Each end-to-end case builds a session with static credentials pointed at the
 * server, wraps it with SessionWithConnectionErrRetryer and publishes one SNS message. The server
 * then reports how many requests and connections it saw.
 */
#include "awsretry/awsretry.h"

#include "aws/errors.h"
#include "aws/sns.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

namespace awsretry {
namespace {

using testsupport::LoopbackServer;
using testsupport::Reply;

aws::Session LoopbackSession(const LoopbackServer& server, std::chrono::milliseconds read_timeout) {
  aws::Session s;
  s.handlers = aws::DefaultHandlers();
  s.config.region = "us-east-1";
  s.config.endpoint = server.url();
  s.config.credentials = aws::StaticCredentials("AKIDTEST", "secret");
  aws::HttpClientOptions o;
  // The read timeout bounds how long a stalled reply blocks before the client reports an error.
  o.read_timeout = read_timeout;
  s.config.http_client = aws::NewCurlHttpClient(o);
  return s;
}

base::Error Publish(const aws::Session& s) {
  aws::sns::PublishInput in;
  in.TopicArn = "arn:aws:sns:us-east-1:1:t";
  in.Message = "m";
  return aws::sns::Client(s).PublishWithContext(base::Context::Background(), in).error();
}

TEST(ConnectionErrRetryerTest, ResetEveryConnectionMeansEightAttempts) {
  LoopbackServer server([](const auto&) { return Reply::Reset(); });
  aws::Session base = LoopbackSession(server, std::chrono::milliseconds(5000));
  aws::Session retrying = SessionWithConnectionErrRetryer(base, 7);
  EXPECT_EQ(base.config.retryer, nullptr);  // the given session is unchanged
  EXPECT_EQ(retrying.config.max_retries, 7);
  auto err = Publish(retrying);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("connection reset by peer"), std::string::npos);
  // Seven retries plus the first try make eight requests, and each reset forces a new connection.
  EXPECT_EQ(server.requests(), 8);
  EXPECT_EQ(server.connections(), 8);
}

TEST(ConnectionErrRetryerTest, ReadTimeoutIsRetriedAccessDeniedIsNot) {
  std::atomic<int> n{0};
  LoopbackServer server([&](const auto&) {
    // Only the first request stalls; its read timeout is retried, and the second request gets a
    // successful reply, so exactly two requests arrive.
    return ++n == 1 ? Reply::Stall()
                    : Reply::Ok("<PublishResponse><PublishResult><MessageId>m</MessageId></PublishResult></PublishResponse>");
  });
  aws::Session s = SessionWithConnectionErrRetryer(LoopbackSession(server, std::chrono::milliseconds(1000)), 7);
  EXPECT_FALSE(Publish(s));
  EXPECT_EQ(server.requests(), 2);

  LoopbackServer denied([](const auto&) {
    return Reply::Status(403, "<ErrorResponse><Error><Code>AccessDenied</Code><Message>no</Message></Error></ErrorResponse>");
  });
  auto err = Publish(SessionWithConnectionErrRetryer(LoopbackSession(denied, std::chrono::milliseconds(1000)), 7));
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("AccessDenied: no")) << err.message();
  // A 403 AccessDenied is left to the default policy, which does not retry it, so the server sees
  // one request.
  EXPECT_EQ(denied.requests(), 1);
}

TEST(ConnectionErrRetryerTest, DecisionTable) {
  ConnectionErrRetryer r(7);
  EXPECT_EQ(r.MaxRetries(), 7);
  struct Case {
    base::Error err;
    bool want;
  } cases[] = {
      {aws::NewClientError("RequestError", "send request failed",
                           base::Error("Post \"x\": read tcp a->b: read: connection reset by peer")),
       true},
      {base::Error("Post \"x\": read tcp a->b: i/o timeout"), true},
      {aws::NewServiceError("AccessDenied", "no", 403), false},
      {aws::NewServiceError("InternalError", "oops", 500), true},
      {aws::NewServiceError("ThrottlingException", "slow", 400), true},
  };
  for (const auto& c : cases) {
    aws::Request req;
    req.error = c.err;
    EXPECT_EQ(r.ShouldRetry(req), c.want) << c.err.message();
  }
  // retryable set to false makes the answer false even for a 500 that is otherwise retried.
  aws::Request marked;
  marked.error = aws::NewServiceError("InternalError", "oops", 500);
  marked.retryable = false;
  EXPECT_FALSE(r.ShouldRetry(marked));
}

}  // namespace
}  // namespace awsretry
