// AWS Signature Version 4 for request headers.
#pragma once

#include "aws/credentials.h"
#include "aws/http.h"

#include <chrono>
#include <string>

namespace aws {

struct SigningParams {
  std::string service;  // signing name, e.g. "sts", "s3"
  std::string region;
  std::chrono::system_clock::time_point time;
  // S3 sends the payload hash as X-Amz-Content-Sha256 and does not encode
  // the path twice.
  bool s3 = false;
};

// Adds X-Amz-Date, X-Amz-Security-Token (when the credentials have a
// token), X-Amz-Content-Sha256 (S3) and Authorization to `req`. The request
// must carry a Host header.
void SignV4(HttpRequest& req, const Credentials& creds, const SigningParams& params);

// The pieces of a signature, for tests and for redacted debug dumps.
struct SigningParts {
  std::string canonical_request;
  std::string string_to_sign;
  std::string signed_headers;
  std::string signature;
};
SigningParts ComputeSignatureV4(const HttpRequest& req, const Credentials& creds,
                                const SigningParams& params);

// "20150830T123600Z" and "20150830".
std::string AmzDate(std::chrono::system_clock::time_point t);

// A copy of `headers` safe to print: the Authorization signature, security
// tokens and other credentials replaced by "<redacted>".
Headers RedactedHeaders(const Headers& headers);

}  // namespace aws
