// AWS Lambda: invocation.
#pragma once

#include "aws/client.h"

#include <optional>
#include <string>

namespace aws::lambda {

struct InvokeInput : Input {
  std::optional<std::string> FunctionName;
  std::optional<std::string> InvocationType;  // unset: RequestResponse
  std::optional<std::string> LogType;
  std::optional<std::string> ClientContext;   // base64 of a JSON document
  std::optional<std::string> Qualifier;
  std::string Payload;
  std::string GoString() const override;
};

struct InvokeOutput : Output {
  int64_t StatusCode = 0;
  // Set when the function itself failed ("Unhandled", "Handled", ...).
  std::optional<std::string> FunctionError;
  std::string LogResult;
  std::string ExecutedVersion;
  std::string Payload;
};

// The operations callers depend on, so that they can run against substitutes.
class API {
 public:
  virtual ~API() = default;
  virtual base::ErrorOr<InvokeOutput> InvokeWithContext(
      const base::Context& ctx, const InvokeInput& in, const std::vector<Option>& options = {}) = 0;
};

class Client : public API {
 public:
  explicit Client(const Session& session, const std::vector<Config>& configs = {});

  base::ErrorOr<InvokeOutput> InvokeWithContext(const base::Context& ctx, const InvokeInput& in,
                                                const std::vector<Option>& options = {}) override;

  const aws::Client& base() const { return client_; }

 private:
  aws::Client client_;
};

}  // namespace aws::lambda
