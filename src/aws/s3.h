// Amazon S3: bucket lookup and listing.
#pragma once

#include "aws/client.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace aws::s3 {

struct HeadBucketInput : Input {
  std::optional<std::string> Bucket;
  std::optional<std::string> ExpectedBucketOwner;
  std::string GoString() const override;
};
struct HeadBucketOutput : Output {
  std::string BucketRegion;  // the X-Amz-Bucket-Region header
};

struct ListObjectsV2Input : Input {
  std::optional<std::string> Bucket;
  std::optional<std::string> Prefix;
  std::optional<std::string> Delimiter;
  std::optional<std::string> ContinuationToken;
  std::optional<std::string> StartAfter;
  // Unset: the client asks for "url" and decodes the keys itself, so keys
  // holding characters XML cannot carry are listed as stored.
  std::optional<std::string> EncodingType;
  std::optional<int64_t> MaxKeys;
  std::optional<bool> FetchOwner;
  std::optional<std::string> ExpectedBucketOwner;
  std::string GoString() const override;
};

struct Object {
  std::optional<std::string> Key;
  std::optional<int64_t> Size;
  std::string ETag;
  std::string LastModified;
  std::string StorageClass;
};

struct ListObjectsV2Output : Output {
  std::string Name;
  std::string Prefix;
  std::string Delimiter;
  std::string ContinuationToken;
  std::string NextContinuationToken;
  std::string StartAfter;
  std::string EncodingType;
  int64_t KeyCount = 0;
  int64_t MaxKeys = 0;
  bool IsTruncated = false;
  std::vector<Object> Contents;
  std::vector<std::string> CommonPrefixes;
};

// Called for each page; `last_page` is true for the final one. Returning
// false stops the paging.
using ListObjectsV2PageFunc = std::function<bool(const ListObjectsV2Output& page, bool last_page)>;

// Per-request addressing switch: path-style (true) or virtual-hosted.
Option WithPathStyle(bool path_style);

// The operations callers depend on, so that they can run against substitutes.
class API {
 public:
  virtual ~API() = default;
  // Follows the continuation tokens, calling `fn` for each page until it
  // declines or the last page has been handled.
  virtual base::Error ListObjectsV2PagesWithContext(const base::Context& ctx,
                                                    const ListObjectsV2Input& in,
                                                    const ListObjectsV2PageFunc& fn,
                                                    const std::vector<Option>& options = {}) = 0;
};

class Client : public API {
 public:
  explicit Client(const Session& session, const std::vector<Config>& configs = {});

  base::ErrorOr<HeadBucketOutput> HeadBucketWithContext(const base::Context& ctx,
                                                        const HeadBucketInput& in,
                                                        const std::vector<Option>& options = {});
  base::ErrorOr<ListObjectsV2Output> ListObjectsV2WithContext(
      const base::Context& ctx, const ListObjectsV2Input& in,
      const std::vector<Option>& options = {});
  base::Error ListObjectsV2PagesWithContext(const base::Context& ctx, const ListObjectsV2Input& in,
                                            const ListObjectsV2PageFunc& fn,
                                            const std::vector<Option>& options = {}) override;

  const aws::Client& base() const { return client_; }

 private:
  aws::Client client_;
};

// The region of `bucket`: an unsigned HeadBucket, path-style and without
// following redirects (`options` are applied after those settings), made
// by a client of `session` in the `region_hint` region when it is not
// empty. The X-Amz-Bucket-Region header is the answer whatever the status;
// "" means us-east-1 and "EU" eu-west-1.
base::ErrorOr<std::string> GetBucketRegion(const base::Context& ctx, const Session& session,
                                           const std::string& bucket,
                                           const std::string& region_hint,
                                           const std::vector<Option>& options = {});

// True when `bucket` can be a host label (virtual-hosted addressing).
bool IsDNSCompatibleBucket(std::string_view bucket);

}  // namespace aws::s3
