// The S3 event notification that announces one stored object to the log
// processor, exactly as S3 itself would announce a new object, and the SNS
// message attributes that route it to the rule engine and data catalog.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "aws/sns.h"
#include "base/error.h"
#include "json/timestamp.h"
#include "notify/datatypes.h"
#include "reflect/type.h"

namespace notify {

struct S3UserIdentity {
  std::string PrincipalID;
};
VOLRUN_RECORD(S3UserIdentity, VOLRUN_FIELD(PrincipalID, R"(json:"principalId")"))

struct S3RequestParameters {
  std::string SourceIPAddress;
};
VOLRUN_RECORD(S3RequestParameters, VOLRUN_FIELD(SourceIPAddress, R"(json:"sourceIPAddress")"))

struct S3Bucket {
  std::string Name;
  S3UserIdentity OwnerIdentity;
  std::string Arn;
};
VOLRUN_RECORD(S3Bucket, VOLRUN_FIELD(Name, R"(json:"name")"),
              VOLRUN_FIELD(OwnerIdentity, R"(json:"ownerIdentity")"),
              VOLRUN_FIELD(Arn, R"(json:"arn")"))

struct S3Object {
  std::string Key;
  int64_t Size = 0;
  std::string URLDecodedKey;
  std::string VersionID;
  std::string ETag;
  std::string Sequencer;
};
VOLRUN_RECORD(S3Object, VOLRUN_FIELD(Key, R"(json:"key")"),
              VOLRUN_FIELD(Size, R"(json:"size,omitempty")"),
              VOLRUN_FIELD(URLDecodedKey, R"(json:"urlDecodedKey")"),
              VOLRUN_FIELD(VersionID, R"(json:"versionId")"),
              VOLRUN_FIELD(ETag, R"(json:"eTag")"),
              VOLRUN_FIELD(Sequencer, R"(json:"sequencer")"))

struct S3Entity {
  std::string SchemaVersion;
  std::string ConfigurationID;
  S3Bucket Bucket;
  S3Object Object;
};
VOLRUN_RECORD(S3Entity, VOLRUN_FIELD(SchemaVersion, R"(json:"s3SchemaVersion")"),
              VOLRUN_FIELD(ConfigurationID, R"(json:"configurationId")"),
              VOLRUN_FIELD(Bucket, R"(json:"bucket")"),
              VOLRUN_FIELD(Object, R"(json:"object")"))

// One record of an S3 event notification.
struct S3EventRecord {
  std::string EventVersion;
  std::string EventSource;
  std::string AWSRegion;
  json::Timestamp EventTime;
  std::string EventName;
  S3UserIdentity PrincipalID;
  S3RequestParameters RequestParameters;
  std::optional<std::map<std::string, std::string>> ResponseElements;  // absent: null
  S3Entity S3;
};
VOLRUN_RECORD(S3EventRecord, VOLRUN_FIELD(EventVersion, R"(json:"eventVersion")"),
              VOLRUN_FIELD(EventSource, R"(json:"eventSource")"),
              VOLRUN_FIELD(AWSRegion, R"(json:"awsRegion")"),
              VOLRUN_FIELD(EventTime, R"(json:"eventTime")"),
              VOLRUN_FIELD(EventName, R"(json:"eventName")"),
              VOLRUN_FIELD(PrincipalID, R"(json:"userIdentity")"),
              VOLRUN_FIELD(RequestParameters, R"(json:"requestParameters")"),
              VOLRUN_FIELD(ResponseElements, R"(json:"responseElements")"),
              VOLRUN_FIELD(S3, R"(json:"s3")"))

// An S3 event: the records of one notification. The lister hands on events
// of one record each.
using S3Event = std::vector<S3EventRecord>;

struct S3Notification {
  std::vector<S3EventRecord> Records;
};
VOLRUN_RECORD(S3Notification, VOLRUN_FIELD(Records, R"(json:"Records")"))

// The event of one listed object: bucket, key and size set, all else empty.
S3EventRecord ObjectRecord(std::string bucket, std::string key, int64_t size);

// The notification announcing a new object: the fixed record template
// (version "2.0", source "aws:s3", name "ObjectCreated:Put") with the
// object's bucket, key and size.
S3Notification NewNotification(std::string bucket, std::string key, int64_t size);

// The message body: one line of HTML-safe JSON, members in field order.
base::ErrorOr<std::string> EncodeNotification(const S3Notification& n);

// The five "String" attributes: "type", "id", "fieldDiscovery",
// "recordOffset", "requeueCounter".
std::map<std::string, aws::sns::MessageAttributeValue> SNSMessageAttributes(
    const harlunedb::DataType& data_type, const std::string& log_type, bool field_discovery,
    int64_t record_offset, int64_t requeue_counter);

}  // namespace notify
