#include "s3list/lister.h"

#include <limits>

#include "s3list/s3path.h"

namespace s3list {
namespace {

// Calls `fn` when it goes out of scope.
template <class F>
struct Finally {
  F fn;
  ~Finally() { fn(); }
};
template <class F>
Finally(F) -> Finally<F>;

}  // namespace

base::Error ListPath(const base::Context& ctx, const Input& input) {
  Finally done{[&] {
    if (input.Done) input.Done();
  }};
  Stats& stats = *input.Stats;
  // A limit of 0 becomes the largest uint64, which NumFiles cannot reach in practice.
  const uint64_t limit = input.Limit == 0 ? std::numeric_limits<uint64_t>::max() : input.Limit;

  auto url = ParseURL(input.S3Path);
  if (!url.ok()) return base::Wrap(url.error(), fmt::format("bad s3 url: {},", input.S3Path));
  if (url->scheme != "s3") {
    return base::Errorf("not s3 protocol (expecting s3://): {},", input.S3Path);
  }
  if (url->host.empty()) return base::Errorf("missing bucket: {},", input.S3Path);

  aws::s3::ListObjectsV2Input request;
  request.Bucket = url->host;
  // The parsed path keeps its leading slash, so it is dropped to form the key prefix; for example
  // "/logs" becomes "logs".
  request.Prefix = url->path.empty() ? std::string() : url->path.substr(1);

  auto page_handler = [&](const aws::s3::ListObjectsV2Output& page, bool) {
    for (const aws::s3::Object& object : page.Contents) {
      int64_t size = object.Size.value_or(0);
      if (size <= 0) continue;  // folder placeholders and other empty objects
      stats.NumBytes += static_cast<uint64_t>(size);
      stats.NumFiles++;
      if (stats.NumFiles % 5000 == 0) input.Logger->Debugf("listed {} files ...", stats.NumFiles);
      notify::S3Event event;
      event.push_back(notify::ObjectRecord(*request.Bucket, object.Key.value_or(""), size));
      input.Write(ctx, std::move(event));
      if (stats.NumFiles >= limit) return false;
    }
    return stats.NumFiles < limit;
  };

  base::Error err;
  while (stats.NumFiles < limit) {
    err = input.S3Client->ListObjectsV2PagesWithContext(ctx, request, page_handler);
    // Without Loop a single pass runs even if it ends below the limit; an error ends the loop in
    // either case.
    if (err || !input.Loop) break;
  }
  return base::Wrap(err, "failed to list objects from S3");
}

}  // namespace s3list
