// Walks every object under an S3 path, page by page, and hands each
// non-empty one on as an S3 event of one record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aws/s3.h"
#include "base/context.h"
#include "base/error.h"
#include "cli/logger.h"
#include "notify/notification.h"

namespace s3list {

struct Stats {
  uint64_t NumFiles = 0;  // objects handed to the sink so far
  uint64_t NumBytes = 0;  // sum of their sizes
};

struct Input {
  std::shared_ptr<opstools::Logger> Logger;
  aws::s3::API* S3Client = nullptr;
  std::string S3Path;  // s3://bucket or s3://bucket/prefix
  uint64_t Limit = 0;  // 0: no limit
  bool Loop = false;   // start over when a pass ends below the limit
  // The sink; it may block.
  std::function<void(const base::Context&, notify::S3Event)> Write;
  // Called once, on every way out of ListPath.
  std::function<void()> Done;
  s3list::Stats* Stats = nullptr;  // owned by the caller
};

// Lists the path and calls Write for every counted object, in listing
// order, on the caller's thread. Objects of size 0 (folder placeholders) are
// skipped. Memory stays constant: one page at a time.
base::Error ListPath(const base::Context& ctx, const Input& input);

}  // namespace s3list
