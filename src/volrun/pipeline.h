// The publishing pipeline: one lister feeding a bounded queue, a pool of
// publishers turning each listed object into an S3 event notification and
// publishing it to the topic at a fixed rate. The first error anywhere
// cancels the rest and becomes the result.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aws/lambda.h"
#include "aws/s3.h"
#include "aws/session.h"
#include "aws/sns.h"
#include "base/context.h"
#include "base/error.h"
#include "base/queue.h"
#include "base/ratelimit.h"
#include "cli/logger.h"
#include "notify/notification.h"
#include "s3list/lister.h"

namespace volrun {

struct Stats : s3list::Stats {
  std::atomic<uint64_t> NumFilesSent{0};  // notifications published
};

struct Input {
  std::shared_ptr<opstools::Logger> Logger;
  aws::Session Session;  // its region is the topic's
  std::string Account;
  std::string S3Path;
  std::string S3Region;
  std::string Topic;
  bool Attributes = false;
  uint64_t Limit = 0;
  volrun::Stats Stats;
  uint64_t NotificationsPerSecond = 0;
};

inline constexpr int kRetries = 7;
inline constexpr size_t kQueueCapacity = 1000;

// Resolves the log type name of a data-lake key (logs/<table>/...).
using LogTypeResolver = std::function<base::ErrorOr<std::string>(
    const base::Context& ctx, aws::lambda::API& lambda, const std::string& key)>;

// Makes the clients from the input's session (with the connection-error
// retry policy; S3 in the bucket's region) and runs the pipeline.
base::Error VOLRUN(const base::Context& ctx, Input& input);

// The pipeline with its clients given, so that it can run against
// substitutes. `log_types` resolves log types for message attributes.
base::Error volrun(const base::Context& ctx, aws::s3::API& s3, aws::sns::API& sns,
                   aws::lambda::API& lambda, Input& input, LogTypeResolver log_types = nullptr);

// arn:<partition>:sns:<region>:<account>:<topic>, the partition from the
// endpoint metadata of the region.
base::ErrorOr<std::string> getTopicArn(const std::string& topic, const std::string& account,
                                       const std::string& region);

using EventQueue = base::BoundedQueue<notify::S3Event>;

// One publisher's body: takes events until the queue is closed and drained
// or the context is cancelled.
base::Error publishNotifications(const base::Context& ctx, opstools::Logger& log,
                                 aws::sns::API& sns, aws::lambda::API& lambda,
                                 const std::string& topic_arn, bool attributes,
                                 const LogTypeResolver& log_types, EventQueue& queue,
                                 base::RateLimiter& limiter, Stats& stats);

}  // namespace volrun
