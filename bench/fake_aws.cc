// A fast loopback stand-in for the AWS endpoints a publishing run talks to,
// for benchmarks: STS GetCallerIdentity, S3 HeadBucket and ListObjectsV2
// (a bucket of N generated objects, 1000 a page), SNS Publish, Lambda Invoke.
// It checks nothing and answers at once, so what is measured is the client.
//
//   fake_aws [--objects N] [--size BYTES]
//
// Prints the port it listens on (127.0.0.1) as the first line of standard
// output; serves until standard input closes, then prints one JSON line:
//   {"publishes":N,"first_ns":T0,"last_ns":T1,"requests":R}
// (steady-clock times of the first and last Publish).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/loopback_server.h"

namespace {

// The handlers update these counters and main reads them once standard input closes. g_first stays
// 0 until the first Publish, so a run with no Publish reports first_ns as 0.
std::atomic<uint64_t> g_publishes{0}, g_requests{0};
std::atomic<int64_t> g_first{0}, g_last{0};
// main sets these from the flags before the server starts, and ListPage reads them. With the
// defaults, 1000 objects of 1024 bytes fit on one page.
uint64_t g_objects = 1000;
uint64_t g_size = 1024;

// Steady-clock nanoseconds since the clock's epoch; only the gap between first_ns and last_ns has
// meaning.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Returns the raw, undecoded value of the first pair whose name matches exactly. It returns empty
// when there is no '?', no such pair, or the pair has no '='. For example,
// "/b?list-type=2&continuation-token=2000" with "continuation-token" gives "2000".
std::string QueryParam(std::string_view target, std::string_view name) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    // For the last pair amp is npos, so substr takes the rest of the query.
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

using testsupport::Reply;

// Every reply carries Content-Type and a fixed request-id header on top of any extras, so callers
// pass only the headers that differ.
Reply Response(int status, std::string content_type, std::string body,
               std::vector<std::pair<std::string, std::string>> extra = {}) {
  extra.emplace_back("Content-Type", std::move(content_type));
  extra.emplace_back("x-amzn-RequestId", "00000000-0000-0000-0000-000000000000");
  return Reply::Status(status, std::move(body), std::move(extra));
}

// The continuation token is simply the decimal index of the page's first key, and a page holds up
// to 1000 keys. With 2500 objects: no token gives keys 0 to 999, IsTruncated true and next token
// 1000. Token 2000 gives end = min(2500, 3000) = 2500, so KeyCount is 500, IsTruncated is false
// and no token is sent. A non-numeric token parses as 0 and restarts the listing.
std::string ListPage(std::string_view target) {
  std::string token = QueryParam(target, "continuation-token");
  uint64_t start = token.empty() ? 0 : std::strtoull(token.c_str(), nullptr, 10);
  uint64_t end = std::min(g_objects, start + 1000);
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
      "<Name>bench</Name><Prefix>logs/</Prefix><KeyCount>" +
      std::to_string(end - start) + "</KeyCount><MaxKeys>1000</MaxKeys><IsTruncated>" +
      (end < g_objects ? "true" : "false") + "</IsTruncated>";
  if (end < g_objects) body += "<NextContinuationToken>" + std::to_string(end) + "</NextContinuationToken>";
  // The key is 38 fixed characters, the index padded to at least nine digits, and 8 more, so even
  // a 20-digit index fits in 96 bytes. For example, i = 7 gives "...object-000000007.json.gz".
  char key[96];
  for (uint64_t i = start; i < end; ++i) {
    std::snprintf(key, sizeof key, "logs/aws_cloudtrail/2024/01/01/object-%09llu.json.gz",
                  static_cast<unsigned long long>(i));
    body += "<Contents><Key>";
    body += key;
    body += "</Key><LastModified>2024-01-01T00:00:00.000Z</LastModified><ETag>&quot;x&quot;</ETag><Size>" +
            std::to_string(g_size) + "</Size><StorageClass>STANDARD</StorageClass></Contents>";
  }
  body += "</ListBucketResult>";
  return body;
}

// Routes on method plus a substring of the target or body, tested in order; the first match wins.
// Any HEAD counts as HeadBucket. SNS and STS share POST and differ only by the Action in the form
// body. Anything unmatched gets a 400.
Reply Handle(const testsupport::ReceivedRequest& req) {
  std::string_view method = req.method, target = req.target, body = req.body;
  // Counted before routing, so requests answered with 400 are included in "requests".
  ++g_requests;
  if (method == "HEAD") return Response(200, "application/xml", "", {{"x-amz-bucket-region", "us-east-1"}});
  if (method == "GET" && target.find("list-type=2") != std::string_view::npos) {
    return Response(200, "application/xml", ListPage(target));
  }
  if (method == "POST" && target.starts_with("/2015-03-31/functions/")) {
    return Response(200, "application/json", "{\"logTypes\":[\"AWS.CloudTrail\"]}");
  }
  if (method == "POST" && body.find("Action=Publish") != std::string_view::npos) {
    int64_t now = NowNs();
    int64_t zero = 0;
    // The swap succeeds only while g_first is still 0, so only the first Publish sets it. g_last
    // is overwritten on every Publish.
    g_first.compare_exchange_strong(zero, now);
    g_last = now;
    ++g_publishes;
    return Response(200, "text/xml",
                    "<PublishResponse xmlns=\"http://sns.amazonaws.com/doc/2010-03-31/\"><PublishResult>"
                    "<MessageId>00000000-0000-0000-0000-000000000001</MessageId></PublishResult>"
                    "<ResponseMetadata><RequestId>r</RequestId></ResponseMetadata></PublishResponse>");
  }
  if (method == "POST" && body.find("Action=GetCallerIdentity") != std::string_view::npos) {
    return Response(200, "text/xml",
                    "<GetCallerIdentityResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\">"
                    "<GetCallerIdentityResult><Arn>arn:aws:iam::123456789012:user/bench</Arn>"
                    "<UserId>AIDA</UserId><Account>123456789012</Account></GetCallerIdentityResult>"
                    "<ResponseMetadata><RequestId>r</RequestId></ResponseMetadata>"
                    "</GetCallerIdentityResponse>");
  }
  return Response(400, "text/xml", "<ErrorResponse><Error><Code>InvalidAction</Code></Error></ErrorResponse>");
}

}  // namespace

int main(int argc, char** argv) {
  // Flags are read as name-value pairs. Unknown names are skipped, a final flag with no value is
  // ignored, and a non-numeric value parses as 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--objects") g_objects = std::strtoull(argv[i + 1], nullptr, 10);
    if (flag == "--size") g_size = std::strtoull(argv[i + 1], nullptr, 10);
  }
  testsupport::LoopbackServer server(Handle, /*record=*/false);
  // Flushed at once so a parent reading the pipe learns the port before it sends anything.
  std::printf("%d\n", server.port());
  std::fflush(stdout);
  char c;
  // Blocks until read returns 0 (end of input) or -1 (error).
  while (read(0, &c, 1) > 0) {
  }
  std::printf("{\"publishes\":%llu,\"first_ns\":%lld,\"last_ns\":%lld,\"requests\":%llu}\n",
              static_cast<unsigned long long>(g_publishes.load()), static_cast<long long>(g_first.load()),
              static_cast<long long>(g_last.load()), static_cast<unsigned long long>(g_requests.load()));
  std::fflush(stdout);
  // _Exit runs no destructors, atexit handlers or stdio flushing, which is why stdout is flushed
  // just before it.
  std::_Exit(0);
}
