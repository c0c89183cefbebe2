// The HTTP seam of the AWS layer. Requests go through an HttpClient; the
// default one is libcurl with kept-alive connections and verified TLS.
// Tests substitute their own client or point requests at loopback servers.
#pragma once

#include "aws/url.h"
#include "base/context.h"
#include "base/error.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aws {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name` (ASCII case ignored), or null.
const std::string* FindHeader(const Headers& headers, std::string_view name);
// Replaces every header named `name` by one with `value`.
void SetHeader(Headers& headers, std::string_view name, std::string value);
void RemoveHeader(Headers& headers, std::string_view name);

struct HttpRequest {
  std::string method = "GET";
  Url url;
  Headers headers;  // sent as given; a "Host" header names the host to send
  std::string body;
};

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::string body;
};

struct HttpClientOptions {
  // Longest wait for a connection (TCP and TLS).
  std::chrono::milliseconds connect_timeout{10000};
  // Longest time without any byte moving once connected ("i/o timeout").
  std::chrono::milliseconds read_timeout{60000};
  // PEM bundle of trusted certificate authorities; empty: the system's.
  std::string ca_bundle;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends one request and reads the whole answer. Redirects are not followed.
  // Transport failures come back as errors carrying a TransportError detail,
  // worded like "Post \"https://host/\": read tcp a->b: i/o timeout".
  virtual base::ErrorOr<HttpResponse> Do(const base::Context& ctx, const HttpRequest& req) = 0;
};

// A libcurl client. Connections are kept alive and reused: each request
// borrows an idle easy handle (and its connections) from the client's pool,
// so one client serves many threads without sharing a handle between them.
std::shared_ptr<HttpClient> NewCurlHttpClient(HttpClientOptions options = {});

// The process-wide client used when a configuration names none. Honours
// AWS_CA_BUNDLE.
std::shared_ptr<HttpClient> DefaultHttpClient();

// "Post", "Get", ...: the method as Go-style transport messages print it.
std::string MethodTitle(std::string_view method);

}  // namespace aws
