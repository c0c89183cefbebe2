// Amazon SNS: publishing.
#pragma once

#include "aws/client.h"

#include <map>
#include <optional>
#include <string>

namespace aws::sns {

// DataType is always sent; StringValue and BinaryValue are each sent only when set.
struct MessageAttributeValue {
  std::string DataType;  // "String", "Number", "Binary", "String.Array"
  std::optional<std::string> StringValue;
  std::optional<std::string> BinaryValue;  // raw bytes; sent base64-encoded
};

// Every scalar field is sent only when set. Attribute entries go out in map key order, numbered
// from 1.
struct PublishInput : Input {
  std::optional<std::string> TopicArn;
  std::optional<std::string> TargetArn;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> Message;
  std::optional<std::string> Subject;
  std::optional<std::string> MessageStructure;
  std::optional<std::string> MessageGroupId;
  std::optional<std::string> MessageDeduplicationId;
  std::map<std::string, MessageAttributeValue> MessageAttributes;
  // &sns.PublishInput{Message:"...", MessageAttributes:map[string]*sns.MessageAttributeValue{...}, TopicArn:"..."}
  std::string GoString() const override;
};

// Both fields are read from the XML answer and stay empty when their element is missing.
struct PublishOutput : Output {
  std::string MessageId;
  std::string SequenceNumber;
};

// The operations callers depend on, so that they can run against substitutes.
class API {
 public:
  virtual ~API() = default;
  // This is the only abstract method, so a substitute has to implement publishing with a context
  // and nothing else.
  virtual base::ErrorOr<PublishOutput> PublishWithContext(
      const base::Context& ctx, const PublishInput& in, const std::vector<Option>& options = {}) = 0;
};

class Client : public API {
 public:
  explicit Client(const Session& session, const std::vector<Config>& configs = {});

  // Same as PublishWithContext with a background context and no options.
  base::ErrorOr<PublishOutput> Publish(const PublishInput& in);
  base::ErrorOr<PublishOutput> PublishWithContext(const base::Context& ctx, const PublishInput& in,
                                                  const std::vector<Option>& options = {}) override;

  // Read-only access to the wrapped base client.
  const aws::Client& base() const { return client_; }

 private:
  aws::Client client_;
};

}  // namespace aws::sns
