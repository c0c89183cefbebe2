/*
 * Resolves the topic ARN, then runs one S3 lister and twice as many publishers as usable
 * processors in one task group. They share a bounded event queue and one rate limiter. The lister
 * pushes one event per object and closes the queue when done. Each publisher builds an SNS
 * request, with optional attributes, takes a rate token and publishes. group.Wait() returns the
 * first error.
 */
#include "volrun/pipeline.h"

#include "aws/endpoints.h"
#include "awsretry/awsretry.h"
#include "base/taskgroup.h"
#include "cli/console.h"
#include "notify/datatypes.h"
#include "reflect/gosyntax.h"

namespace volrun {

base::ErrorOr<std::string> getTopicArn(const std::string& topic, const std::string& account,
                                       const std::string& region) {
  // The partition comes from the region's endpoint metadata, e.g. cn-north-1 gives aws-cn; an
  // empty region fails here.
  auto endpoint = aws::endpoints::Resolve("sns", region);
  if (!endpoint.ok()) return base::Wrap(endpoint.error(), "failed to get endpoint information");
  return "arn:" + endpoint->partition_id + ":sns:" + region + ":" + account + ":" + topic;
}

base::Error publishNotifications(const base::Context& ctx, opstools::Logger& log,
                                 aws::sns::API& sns, aws::lambda::API& lambda,
                                 const std::string& topic_arn, bool attributes,
                                 const LogTypeResolver& log_types, EventQueue& queue,
                                 base::RateLimiter& limiter, Stats& stats) {
  for (;;) {
    std::optional<notify::S3Event> event = queue.Pop(ctx);
    if (!event) return base::Error();  // closed and drained, or cancelled
    // Events without records are skipped; only the first record of an event is published.
    if (event->empty()) continue;
    const notify::S3EventRecord& record = event->front();
    const std::string& bucket = record.S3.Bucket.Name;
    const std::string& key = record.S3.Object.Key;
    int64_t size = record.S3.Object.Size;
    log.Debugf("sending s3://{}/{} ({} bytes) to SNS", bucket, key, size);

    // Everything is built before the token is taken, so that resolving log
    // types does not use up rate.
    notify::S3Notification notification = notify::NewNotification(bucket, key, size);
    auto message = notify::EncodeNotification(notification);
    if (!message.ok()) {
      return base::Wrap(message.error(), "failed to marshal " + reflect::GoSyntax(notification));
    }
    aws::sns::PublishInput publish;
    publish.TopicArn = topic_arn;
    publish.Message = std::move(*message);
    if (attributes) {
      auto data_type = ddl::DataTypeFromS3Key(key);
      if (!data_type.ok()) {
        return base::Wrap(data_type.error(), fmt::format("failed to get data type from {}", key));
      }
      // A missing resolver is reported as an error, so attributes are never sent without one.
      auto log_type = log_types ? log_types(ctx, lambda, key)
                                : base::ErrorOr<std::string>(base::Error("no log-type resolver"));
      if (!log_type.ok()) {
        return base::Wrap(log_type.error(), fmt::format("failed to get log type from {}", key));
      }
      publish.MessageAttributes = notify::SNSMessageAttributes(*data_type, *log_type, false, 0, 0);
    }

    // One limiter serves all publishers, so the rate bounds the pool as a whole, not each
    // publisher.
    if (base::Error err = limiter.Wait(ctx)) return base::Wrap(err, "waiting for rate limiter");
    if (auto out = sns.PublishWithContext(ctx, publish); !out.ok()) {
      return base::Wrap(out.error(), "failed to publish " + publish.GoString());
    }
    // Counted only after SNS accepted the message.
    stats.NumFilesSent.fetch_add(1, std::memory_order_relaxed);
  }
}

base::Error volrun(const base::Context& ctx, aws::s3::API& s3, aws::sns::API& sns,
                   aws::lambda::API& lambda, Input& input, LogTypeResolver log_types) {
  // Resolved before any task starts, so an ARN failure returns without listing or publishing
  // anything.
  auto topic_arn = getTopicArn(input.Topic, input.Account, input.Session.config.Region());
  if (!topic_arn.ok()) return topic_arn.error();

  EventQueue queue(kQueueCapacity);
  base::TaskGroup group(ctx);
  // Every task runs on the group's context, so one task's error cancels the waits and calls of the
  // others.
  const base::Context& gctx = group.context();
  // Burst of 1: the first token is immediate, then one every 1/rate seconds, e.g. one each 10 ms
  // at 100 per second.
  base::RateLimiter limiter(static_cast<double>(input.NotificationsPerSecond), 1);

  const unsigned publishers = 2 * console::UsableProcessors();
  for (unsigned i = 0; i < publishers; ++i) {
    // Captures locals by reference; they stay alive because group.Wait() below returns only after
    // the tasks end.
    group.Go([&] {
      return publishNotifications(gctx, *input.Logger, sns, lambda, *topic_arn, input.Attributes,
                                  log_types, queue, limiter, input.Stats);
    });
  }

  group.Go([&] {
    s3list::Input list;
    list.Logger = input.Logger;
    list.S3Client = &s3;
    list.S3Path = input.S3Path;
    list.Limit = input.Limit;
    list.Loop = false;
    list.Write = [&queue](const base::Context& c, notify::S3Event event) {
      queue.Push(std::move(event), c);  // a cancelled run drops the event
    };
    // Closing lets publishers drain the remaining events and then get an empty Pop, which ends
    // them.
    list.Done = [&queue] { queue.Close(); };
    list.Stats = &input.Stats;
    return s3list::ListPath(gctx, list);
  });

  return group.Wait();
}

base::Error VOLRUN(const base::Context& ctx, Input& input) {
  aws::Session retrying = awsretry::SessionWithConnectionErrRetryer(input.Session, kRetries);
  // S3 gets a copy of the session in the bucket's region; SNS and Lambda keep the session's
  // region.
  aws::s3::Client s3(retrying.Copy({aws::Config().WithRegion(input.S3Region)}));
  aws::sns::Client sns(retrying);
  aws::lambda::Client lambda(retrying);
  return volrun(ctx, s3, sns, lambda, input);
}

}  // namespace volrun
