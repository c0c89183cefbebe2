// Errors of AWS requests, printed the way AWS tools print them:
//
//   AccessDenied: User is not authorized
//   	status code: 403, request id: 5c1e...
//   RequestError: send request failed
//   caused by: Post "https://sns.us-east-1.amazonaws.com/": dial tcp ...
//
// Every error a request returns carries a ServiceError detail; find it with
// err.As<aws::ServiceError>(). Transport failures also carry a
// TransportError detail on their cause.
#pragma once

#include "base/error.h"

#include <string>
#include <string_view>

namespace aws {

// Codes the client layer uses for failures that are not the service's.
inline constexpr char kErrRequest[] = "RequestError";            // transport failure
inline constexpr char kErrCanceled[] = "RequestCanceled";        // context cancelled
inline constexpr char kErrSerialization[] = "SerializationError";  // unreadable answer
inline constexpr char kErrInvalidParameter[] = "InvalidParameter";
inline constexpr char kErrMissingRegion[] = "MissingRegion";
inline constexpr char kErrMissingEndpoint[] = "MissingEndpoint";
inline constexpr char kErrNoCredentials[] = "NoCredentialProviders";

struct ServiceError : base::ErrorDetail {
  std::string code;
  std::string message;
  int status = 0;           // HTTP status; 0 when no answer came
  std::string request_id;   // the service's request id, when known
  std::string host_id;      // S3's extended request id, when known
  base::Error cause;        // the underlying failure (transport, parsing)
};

// A new error with a ServiceError detail; its message is the AWS form above.
base::Error NewServiceError(std::string code, std::string message, int status = 0,
                            std::string request_id = {}, std::string host_id = {},
                            base::Error cause = {});
// "code: message" without status, for failures before any answer.
base::Error NewClientError(std::string code, std::string message, base::Error cause = {});

// The ServiceError detail of `err`, or null.
const ServiceError* AsServiceError(const base::Error& err);

// How a transport attempt failed, attached to the transport's errors.
struct TransportError : base::ErrorDetail {
  enum class Kind { kDNS, kConnect, kConnectTimeout, kReadTimeout, kReset, kBrokenPipe,
                    kClosed, kTLS, kCanceled, kOther };
  Kind kind = Kind::kOther;
  bool request_sent = false;  // the service may have received the request
};

// The TransportError of `err` or of the cause inside its ServiceError.
const TransportError* AsTransportError(const base::Error& err);

}  // namespace aws
