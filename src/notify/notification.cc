/*
 * Builds the S3 event notification for one object and its SNS attributes; NewNotification fills
 * the record that ObjectRecord starts, and EncodeNotification serializes it with the default
 * codec.
 */
#include "notify/notification.h"

#include "json/codec.h"

namespace notify {

S3EventRecord ObjectRecord(std::string bucket, std::string key, int64_t size) {
  S3EventRecord r;
  r.S3.Bucket.Name = std::move(bucket);
  r.S3.Object.Key = std::move(key);
  r.S3.Object.Size = size;
  return r;
}

S3Notification NewNotification(std::string bucket, std::string key, int64_t size) {
  // ObjectRecord sets only bucket, key and size; the template fields are added here.
  S3EventRecord r = ObjectRecord(std::move(bucket), std::move(key), size);
  r.EventVersion = "2.0";
  r.EventSource = "aws:s3";
  r.EventName = "ObjectCreated:Put";
  S3Notification n;
  n.Records.push_back(std::move(r));
  return n;
}

base::ErrorOr<std::string> EncodeNotification(const S3Notification& n) {
  // HTML-safe, map keys in map order, one line.
  return json::Default().Marshal(n);
}

std::map<std::string, aws::sns::MessageAttributeValue> SNSMessageAttributes(
    const harlunedb::DataType& data_type, const std::string& log_type, bool field_discovery,
    int64_t record_offset, int64_t requeue_counter) {
  // Every attribute is a "String" with no binary value.
  auto text = [](std::string v) { return aws::sns::MessageAttributeValue{"String", std::move(v), {}}; };
  // Booleans become "true" or "false" and integers decimal text via std::to_string.
  return {
      {"type", text(data_type)},
      {"id", text(log_type)},
      {"fieldDiscovery", text(field_discovery ? "true" : "false")},
      {"recordOffset", text(std::to_string(record_offset))},
      {"requeueCounter", text(std::to_string(requeue_counter))},
  };
}

}  // namespace notify
