/*
 * Pins the exact JSON bytes EncodeNotification writes for NewNotification, the bare record from
 * ObjectRecord, the reflected dump of a notification and the five SNS attributes.
 */
#include "notify/notification.h"

#include <gtest/gtest.h>

#include "reflect/gosyntax.h"

namespace notify {
namespace {

// Only the bucket, key and size fragments vary; every other member is written from its zero value
// in declaration order, and `size` carries its own leading comma so an empty fragment means the
// size member was left out.
std::string Body(std::string_view bucket_json, std::string_view key_json, std::string_view size) {
  return std::string(R"({"Records":[{"eventVersion":"2.0","eventSource":"aws:s3","awsRegion":"",)"
                     R"("eventTime":"0001-01-01T00:00:00Z","eventName":"ObjectCreated:Put",)"
                     R"("userIdentity":{"principalId":""},"requestParameters":{"sourceIPAddress":""},)"
                     R"("responseElements":null,"s3":{"s3SchemaVersion":"","configurationId":"",)"
                     R"("bucket":{"name":)") +
         std::string(bucket_json) + R"(,"ownerIdentity":{"principalId":""},"arn":""},)" +
         R"("object":{"key":)" + std::string(key_json) + std::string(size) +
         R"(,"urlDecodedKey":"","versionId":"","eTag":"","sequencer":""}}}]})";
}

TEST(Notification, ExactMessageBytes) {
  struct Case {
    std::string key;
    int64_t size;
    std::string key_json, size_json;
  } cases[] = {
      {"logs/aws_cloudtrail/2024/01/01/f.json.gz", 1234,
       R"("logs/aws_cloudtrail/2024/01/01/f.json.gz")", R"(,"size":1234)"},
      {"a & b <c>.json", 1, R"("a \u0026 b \u003cc\u003e.json")", R"(,"size":1)"},
      {"q\"\\\n\r\t\x01", 2, R"("q\"\\\n\r\t\u0001")", R"(,"size":2)"},
      {"sep\xE2\x80\xA8\xE2\x80\xA9", 3, R"("sep\u2028\u2029")", R"(,"size":3)"},
      {"bad\xffz", 4, R"("bad\ufffdz")", R"(,"size":4)"},  // U+FFFD, escaped
      {"caf\xC3\xA9 100%/", 5, "\"caf\xC3\xA9 100%/\"", R"(,"size":5)"},
      {"zero", 0, R"("zero")", ""},  // size left out when 0
  };
  for (const auto& c : cases) {
    auto body = EncodeNotification(NewNotification("my-bucket", c.key, c.size));
    ASSERT_TRUE(body.ok()) << body.error().message();
    EXPECT_EQ(*body, Body(R"("my-bucket")", c.key_json, c.size_json)) << c.key;
  }
}

TEST(Notification, ListedObjectRecordIsBare) {
  // Without NewNotification the template fields stay empty and ResponseElements stays unset.
  S3EventRecord r = ObjectRecord("b", "k", 9);
  EXPECT_EQ(r.EventVersion, "");
  EXPECT_EQ(r.S3.Bucket.Name, "b");
  EXPECT_EQ(r.S3.Object.Key, "k");
  EXPECT_EQ(r.S3.Object.Size, 9);
  EXPECT_FALSE(r.ResponseElements.has_value());
}

TEST(Notification, SourceLikeDump) {
  // The Go-syntax dump prints the key with its quote escaped and the unset optional map as a typed
  // nil pointer.
  std::string dump = reflect::GoSyntax(NewNotification("b", "k\"", 1));
  EXPECT_TRUE(dump.starts_with("S3Notification{Records:[]S3EventRecord{S3EventRecord{EventVersion:\"2.0\""))
      << dump;
  EXPECT_NE(dump.find("Key:\"k\\\"\", Size:1,"), std::string::npos) << dump;
  EXPECT_NE(dump.find("ResponseElements:(*map[string]string)(nil)"), std::string::npos) << dump;
}

TEST(SNSMessageAttributes, FiveStringAttributes) {
  // Each attribute must be a "String" with no binary value; an unset string shows as "<unset>" so
  // it cannot pass as a real value.
  auto attrs = SNSMessageAttributes("LogData", "AWS.CloudTrail", true, 3, 1);
  std::map<std::string, std::string> got;
  for (const auto& [name, v] : attrs) {
    EXPECT_EQ(v.DataType, "String") << name;
    EXPECT_FALSE(v.BinaryValue.has_value()) << name;
    got[name] = v.StringValue.value_or("<unset>");
  }
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"type", "LogData"},
                                                     {"id", "AWS.CloudTrail"},
                                                     {"fieldDiscovery", "true"},
                                                     {"recordOffset", "3"},
                                                     {"requeueCounter", "1"}}));
  // The false branch of fieldDiscovery.
  EXPECT_EQ(SNSMessageAttributes("LogData", "X", false, 0, 0).at("fieldDiscovery").StringValue, "false");
}

}  // namespace
}  // namespace notify
