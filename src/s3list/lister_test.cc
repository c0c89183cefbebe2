/*
 * Tests ListPath against a fake S3 client that replays fixed pages and records every request. A
 * Listing helper wires up an Input that collects each emitted record as "bucket|key", counts Done
 * calls and keeps log lines in memory. The cases cover splitting a path into bucket and prefix,
 * path errors raised before any request, skipping of non-positive sizes, stopping mid-page at a
 * limit, repeated passes with Loop, wrapping of listing errors, and the progress line every 5000
 * files.
 */
#include "s3list/lister.h"

#include <gtest/gtest.h>

namespace s3list {
namespace {

// Serves pages of (key, size) objects; counts listing requests.
class FakeS3 : public aws::s3::API {
 public:
  std::vector<std::vector<std::pair<std::string, int64_t>>> pages;
  std::vector<aws::s3::ListObjectsV2Input> requests;
  base::Error fail;

  base::Error ListObjectsV2PagesWithContext(const base::Context&, const aws::s3::ListObjectsV2Input& in,
                                            const aws::s3::ListObjectsV2PageFunc& fn,
                                            const std::vector<aws::Option>&) override {
    requests.push_back(in);
    // A set fail returns before any page is served, but the request has already been recorded.
    if (fail) return fail;
    for (size_t i = 0; i < pages.size(); ++i) {
      aws::s3::ListObjectsV2Output out;
      for (const auto& [key, size] : pages[i]) {
        aws::s3::Object o;
        o.Key = key;
        o.Size = size;
        out.Contents.push_back(o);
      }
      // The second argument marks the last page; a false return from the handler ends paging at
      // once.
      if (!fn(out, i + 1 == pages.size())) break;
    }
    return base::Error();
  }
};

class MemorySink : public opstools::Sink {
 public:
  void Write(std::string_view line) override { lines.emplace_back(line); }
  void Sync() override {}
  std::vector<std::string> lines;
};

struct Listing {
  FakeS3 s3;
  Stats stats;
  std::vector<std::string> keys;
  int done = 0;
  // Shared with the logger so that a test can read what was logged after List returns.
  std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();

  base::Error List(std::string path, uint64_t limit = 0, bool loop = false,
                   opstools::Level level = opstools::Level::kInfo) {
    Input in;
    in.Logger = std::make_shared<opstools::Logger>(opstools::LoggerOptions{level, sink, nullptr, nullptr, {}});
    in.S3Client = &s3;
    in.S3Path = std::move(path);
    in.Limit = limit;
    in.Loop = loop;
    in.Write = [this](const base::Context&, notify::S3Event ev) {
      // Each event is expected to hold exactly one record, which is flattened into the keys list.
      EXPECT_EQ(ev.size(), 1u);
      keys.push_back(ev[0].S3.Bucket.Name + "|" + ev[0].S3.Object.Key);
    };
    in.Done = [this] { ++done; };
    in.Stats = &stats;
    return ListPath(base::Context::Background(), in);
  }
};

TEST(ListPath, BucketAndPrefix) {
  struct Case {
    std::string path, bucket, prefix;
  } cases[] = {
      {"s3://bucket", "bucket", ""},
      {"s3://bucket/", "bucket", ""},
      {"s3://bucket/logs", "bucket", "logs"},
      {"S3://bucket/p%20q/x?versionId=1#frag", "bucket", "p q/x"},
  };
  // The scheme is matched regardless of case, and the prefix is percent-decoded with query and
  // fragment dropped, so "p%20q/x?..." yields "p q/x".
  for (const auto& c : cases) {
    Listing r;
    ASSERT_FALSE(r.List(c.path)) << c.path;
    ASSERT_EQ(r.s3.requests.size(), 1u);
    EXPECT_EQ(r.s3.requests[0].Bucket, c.bucket);
    EXPECT_EQ(r.s3.requests[0].Prefix, c.prefix) << c.path;
    // None of the optional request fields are set, so the listing is neither delimited, capped per
    // page nor started after a key.
    EXPECT_FALSE(r.s3.requests[0].Delimiter || r.s3.requests[0].MaxKeys || r.s3.requests[0].StartAfter);
    EXPECT_EQ(r.done, 1);
  }
}

TEST(ListPath, PathErrors) {
  struct Case {
    std::string path, error;
  } cases[] = {
      {"s3:///p", "missing bucket: s3:///p,"},
      {"gs://bucket/p", "not s3 protocol (expecting s3://): gs://bucket/p,"},
      {"s3://b/%zz", "bad s3 url: s3://b/%zz,: parse \"s3://b/%zz\": invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    Listing r;
    // The bad-URL error is the wrap text followed by ": " and the ParseURL error.
    EXPECT_EQ(r.List(c.path).message(), c.error);
    EXPECT_TRUE(r.s3.requests.empty()) << "no listing for a bad path";
    EXPECT_EQ(r.done, 1);
  }
}

TEST(ListPath, SkipsEmptyObjectsAndCounts) {
  Listing r;
  r.s3.pages = {{{"logs/", 0}, {"logs/a b%.json", 10}, {"logs/dir/", 5}},
                {{"logs/neg", -1}, {"logs/c", 7}}};
  ASSERT_FALSE(r.List("s3://b/logs"));
  // Sizes 0 and -1 are skipped, while "logs/dir/" is kept because its size is 5, so NumBytes is 10
  // + 5 + 7 = 22.
  EXPECT_EQ(r.keys, (std::vector<std::string>{"b|logs/a b%.json", "b|logs/dir/", "b|logs/c"}));
  EXPECT_EQ(r.stats.NumFiles, 3u);
  EXPECT_EQ(r.stats.NumBytes, 22u);
}

TEST(ListPath, LimitStopsMidPage) {
  Listing r;
  r.s3.pages.resize(2);
  for (int i = 0; i < 10; ++i) r.s3.pages[0].push_back({"k" + std::to_string(i), 1});
  r.s3.pages[1] = {{"never", 1}};
  ASSERT_FALSE(r.List("s3://b/p", 3));
  EXPECT_EQ(r.keys.size(), 3u);
  // The handler returns false after the third key, so the second page is never offered and only
  // one request is made.
  EXPECT_EQ(r.s3.requests.size(), 1u);
}

TEST(ListPath, LoopRepeatsUntilLimit) {
  Listing r;
  r.s3.pages = {{{"empty", 0}, {"a", 1}, {"b", 1}}};
  ASSERT_FALSE(r.List("s3://b/p", 5, /*loop=*/true));
  // Each pass yields a then b. After four files the third pass stops at a, when NumFiles reaches
  // 5, which makes three requests.
  EXPECT_EQ(r.keys, (std::vector<std::string>{"b|a", "b|b", "b|a", "b|b", "b|a"}));
  EXPECT_EQ(r.s3.requests.size(), 3u);
}

TEST(ListPath, ListingErrorWrapped) {
  Listing r;
  r.s3.fail = base::Error("AccessDenied: Access Denied");
  EXPECT_EQ(r.List("s3://b/p").message(), "failed to list objects from S3: AccessDenied: Access Denied");
  EXPECT_EQ(r.done, 1);
}

TEST(ListPath, ProgressLineEvery5000Files) {
  for (int n : {4999, 5000}) {
    Listing r;
    r.s3.pages.resize(1);
    for (int i = 0; i < n; ++i) r.s3.pages[0].push_back({"k", 1});
    ASSERT_FALSE(r.List("s3://b/p", 0, false, opstools::Level::kDebug));
    size_t progress = 0;
    for (const auto& l : r.sink->lines) progress += l.find("\tlisted 5000 files ...\n") != std::string::npos;
    // The debug line is written only when NumFiles reaches a multiple of 5000, so 4999 files give
    // none and 5000 files give one.
    EXPECT_EQ(progress, n == 5000 ? 1u : 0u) << n;
  }
}

}  // namespace
}  // namespace s3list
