/*
 * Tests the pipeline against in-memory S3, SNS and Lambda clients. Every listed object is
 * published once, and a limit stops the listing early. A publish error cancels the run, and the
 * rate caps throughput. Attributes come from the key and the resolver, and topic ARNs follow the
 * region's partition.
 */
#include "volrun/pipeline.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace volrun {
namespace {

using namespace std::chrono_literals;

// Serves objects_ keys named logs/t/<i>, each 10 bytes, in pages of 100; checks the context before
// each page and stops when the callback returns false.
class FakeS3 : public aws::s3::API {
 public:
  explicit FakeS3(int objects) : objects_(objects) {}
  base::Error ListObjectsV2PagesWithContext(const base::Context& ctx, const aws::s3::ListObjectsV2Input&,
                                            const aws::s3::ListObjectsV2PageFunc& fn,
                                            const std::vector<aws::Option>&) override {
    for (int start = 0; start < objects_; start += 100) {
      if (ctx.Done()) return ctx.Err();
      ++pages;
      aws::s3::ListObjectsV2Output page;
      for (int i = start; i < std::min(objects_, start + 100); ++i) {
        aws::s3::Object o;
        o.Key = "logs/t/" + std::to_string(i);
        o.Size = 10;
        page.Contents.push_back(o);
      }
      // Last-page flag: with 250 objects the pages start at 0, 100 and 200, and only the third has
      // 200 + 100 >= 250.
      if (!fn(page, start + 100 >= objects_)) break;
    }
    return base::Error();
  }
  std::atomic<int> pages{0};

 private:
  int objects_;
};

class FakeSNS : public aws::sns::API {
 public:
  base::ErrorOr<aws::sns::PublishOutput> PublishWithContext(const base::Context&, const aws::sns::PublishInput& in,
                                                            const std::vector<aws::Option>&) override {
    std::lock_guard lock(mu);
    // Matches the configured text anywhere in the message; the lock keeps published consistent
    // across concurrent publishers.
    if (fail_on && in.Message->find(*fail_on) != std::string::npos) return base::Error("boom");
    published.push_back(in);
    return aws::sns::PublishOutput{};
  }
  std::mutex mu;
  std::vector<aws::sns::PublishInput> published;
  std::optional<std::string> fail_on;
};

class FakeLambda : public aws::lambda::API {
 public:
  base::ErrorOr<aws::lambda::InvokeOutput> InvokeWithContext(const base::Context&, const aws::lambda::InvokeInput&,
                                                             const std::vector<aws::Option>&) override {
    ++calls;
    return aws::lambda::InvokeOutput{};
  }
  std::atomic<int> calls{0};
};

// Inputs own atomic counters, so they are filled in place.
void Fill(Input& in, uint64_t limit = 0, uint64_t rate = 1'000'000) {
  in.Logger = opstools::DefaultLogger();
  in.Session.config.WithRegion("us-east-1");
  in.Account = "123456789012";
  in.S3Path = "s3://bucket/logs/";
  in.S3Region = "us-east-1";
  in.Topic = "topic";
  in.Limit = limit;
  // The default rate of one million per second keeps the limiter from slowing the tests.
  in.NotificationsPerSecond = rate;
}

TEST(Pipeline, PublishesEveryObjectOnce) {
  FakeS3 s3(250);
  FakeSNS sns;
  FakeLambda lambda;
  Input in;
  Fill(in);
  ASSERT_FALSE(volrun(base::Context::Background(), s3, sns, lambda, in));
  EXPECT_EQ(in.Stats.NumFiles, 250u);
  // 250 objects of 10 bytes each.
  EXPECT_EQ(in.Stats.NumBytes, 2500u);
  EXPECT_EQ(in.Stats.NumFilesSent, 250u);
  std::set<std::string> messages;
  for (const auto& p : sns.published) {
    EXPECT_EQ(p.TopicArn, "arn:aws:sns:us-east-1:123456789012:topic");
    EXPECT_TRUE(p.MessageAttributes.empty());
    messages.insert(*p.Message);
  }
  EXPECT_EQ(messages.size(), 250u) << "nothing lost, nothing sent twice";
  EXPECT_EQ(lambda.calls, 0) << "no log types without attributes";
}

TEST(Pipeline, LimitStopsTheListing) {
  FakeS3 s3(1000);
  FakeSNS sns;
  FakeLambda lambda;
  Input in;
  Fill(in, 10);
  ASSERT_FALSE(volrun(base::Context::Background(), s3, sns, lambda, in));
  EXPECT_EQ(sns.published.size(), 10u);
  EXPECT_EQ(in.Stats.NumFiles, 10u);
  EXPECT_EQ(in.Stats.NumFilesSent, 10u);
  // Ten keys fit in the first page of 100, so the listing ends without fetching a second page.
  EXPECT_EQ(s3.pages, 1);
}

TEST(Pipeline, PublishFailureCancelsTheRun) {
  FakeS3 s3(100000);
  FakeSNS sns;
  // The quotes make only the key logs/t/5 match, not logs/t/50 or logs/t/500.
  sns.fail_on = "\"logs/t/5\"";
  FakeLambda lambda;
  Input in;
  Fill(in);
  base::Error err = volrun(base::Context::Background(), s3, sns, lambda, in);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("failed to publish &sns.PublishInput{Message:\"{\\\"Records\\\""))
      << err.message();
  EXPECT_TRUE(err.message().ends_with(": boom")) << err.message();
  EXPECT_NE(err.message().find("TopicArn:\"arn:aws:sns:us-east-1:123456789012:topic\""), std::string::npos);
  // 100000 objects make 1000 pages, so fewer means cancellation reached the lister.
  EXPECT_LT(s3.pages, 1000) << "the lister stops at its next page";
}

TEST(Pipeline, RateIsNeverExceeded) {
  FakeS3 s3(31);
  FakeSNS sns;
  FakeLambda lambda;
  Input in;
  Fill(in, 0, 100);
  // 31 objects at 100 per second need 30 waits of 10 ms, 300 ms in all; the bound leaves 5 ms of
  // slack.
  auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(volrun(base::Context::Background(), s3, sns, lambda, in));
  // The first token is free, then one every 10 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 295ms);
}

TEST(Pipeline, AttributesFromKey) {
  FakeS3 s3(3);
  FakeSNS sns;
  FakeLambda lambda;
  Input in;
  Fill(in);
  in.Attributes = true;
  LogTypeResolver resolver = [](const base::Context&, aws::lambda::API& l, const std::string& key)
      -> base::ErrorOr<std::string> {
    // Uses the Lambda client handed in by the pipeline, which is the test's fake.
    l.InvokeWithContext(base::Context::Background(), {});
    return key.starts_with("logs/t/") ? base::ErrorOr<std::string>("Table.Type") : base::Error("no");
  };
  ASSERT_FALSE(volrun(base::Context::Background(), s3, sns, lambda, in, resolver));
  ASSERT_EQ(sns.published.size(), 3u);
  for (const auto& p : sns.published) {
    EXPECT_EQ(p.MessageAttributes.at("type").StringValue, "LogData");
    // The id attribute carries the resolver's answer for every key.
    EXPECT_EQ(p.MessageAttributes.at("id").StringValue, "Table.Type");
    EXPECT_EQ(p.MessageAttributes.at("fieldDiscovery").StringValue, "false");
  }
}

TEST(Pipeline, AttributeErrorsEndTheRun) {
  FakeS3 s3(1);
  FakeSNS sns;
  FakeLambda lambda;
  Input in;
  Fill(in);
  in.Attributes = true;
  LogTypeResolver failing = [](const base::Context&, aws::lambda::API&, const std::string& key)
      -> base::ErrorOr<std::string> { return base::Errorf("logTypeFromS3Key failed to find logType from: {}", key); };
  // The resolver's error is wrapped with the key, and nothing is published because attributes are
  // built before the rate wait and the publish.
  EXPECT_EQ(volrun(base::Context::Background(), s3, sns, lambda, in, failing).message(),
            "failed to get log type from logs/t/0: logTypeFromS3Key failed to find logType from: logs/t/0");
  EXPECT_TRUE(sns.published.empty());
}

TEST(Pipeline, TopicArnPartitions) {
  struct Case {
    std::string region, arn;
  } cases[] = {
      {"us-east-1", "arn:aws:sns:us-east-1:A:T"},
      {"cn-north-1", "arn:aws-cn:sns:cn-north-1:A:T"},
      {"us-gov-west-1", "arn:aws-us-gov:sns:us-gov-west-1:A:T"},
      {"xx-nowhere-9", "arn:aws:sns:xx-nowhere-9:A:T"},  // loose matching
  };
  for (const auto& c : cases) {
    auto arn = getTopicArn("T", "A", c.region);
    ASSERT_TRUE(arn.ok()) << c.region << ": " << arn.error().message();
    EXPECT_EQ(*arn, c.arn);
  }
  // An empty region has no endpoint, so the resolution error comes back wrapped.
  auto empty = getTopicArn("T", "A", "");
  ASSERT_FALSE(empty.ok());
  EXPECT_TRUE(empty.error().message().starts_with("failed to get endpoint information: "));
}

TEST(Pipeline, EmptyRegionStartsNothing) {
  FakeS3 s3(5);
  FakeSNS sns;
  FakeLambda lambda;
  Input in;
  Fill(in);
  in.Session.config.WithRegion("");
  // The empty session region fails the topic ARN, so the run errs before the lister fetches any
  // page.
  EXPECT_TRUE(volrun(base::Context::Background(), s3, sns, lambda, in));
  EXPECT_EQ(s3.pages, 0);
}

}  // namespace
}  // namespace volrun
