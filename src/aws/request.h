// One AWS operation call and the handler lists that carry it out.
//
// A request runs its phases in order: validate, build (once), then per
// attempt sign, send, unmarshal-meta, validate-response and either
// unmarshal or unmarshal-error; after a failed attempt the retryer decides
// (retry and after-retry phases) whether to wait and try again; complete
// runs last, always. Each phase is a list of named handlers, so that
// wrappers can add, replace or remove handlers by name.
#pragma once

#include "aws/config.h"
#include "aws/http.h"
#include "base/context.h"
#include "base/error.h"

#include <fmt/format.h>

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aws {

// Parameters of an operation. GoString is the source-like dump used in
// "%#v" messages; it never holds a secret.
class Input {
 public:
  virtual ~Input() = default;
  virtual std::string GoString() const = 0;
};

class Output {
 public:
  virtual ~Output() = default;
};

class Request;

struct Operation {
  std::string name;               // "Publish"
  std::string http_method = "POST";
  std::string http_path = "/";    // escaped path below the endpoint
  // Checks the parameters before anything is built (required members...).
  std::function<base::Error(const Request&)> validate;
  // Writes the parameters into the HTTP request (protocol specific).
  std::function<base::Error(Request&)> marshal;
  // Reads a successful answer into the output.
  std::function<base::Error(Request&)> unmarshal;
};

// Facts about the client a request comes from.
struct ClientInfo {
  std::string service_name;   // endpoint prefix: "s3", "sns", "sts", "lambda"
  std::string service_id;     // "S3", "SNS", "STS", "Lambda"
  std::string signing_name;
  std::string signing_region;
  std::string endpoint;       // base URL
  std::string partition_id;
  std::string api_version;
  base::Error endpoint_error;  // set when no endpoint could be worked out
};

using HandlerFunc = std::function<void(Request&)>;

struct NamedHandler {
  std::string name;
  HandlerFunc fn;
};

class HandlerList {
 public:
  explicit HandlerList(bool stop_on_error = false) : stop_on_error_(stop_on_error) {}

  void PushBack(HandlerFunc fn) { PushBackNamed({"__anonymous", std::move(fn)}); }
  void PushFront(HandlerFunc fn) { PushFrontNamed({"__anonymous", std::move(fn)}); }
  void PushBackNamed(NamedHandler h) { list_.push_back(std::move(h)); }
  void PushFrontNamed(NamedHandler h) { list_.insert(list_.begin(), std::move(h)); }
  // Removes every handler registered under `name`; the others keep order.
  void RemoveByName(std::string_view name);
  // Replaces the handlers registered under h.name; false when none was.
  bool SwapNamed(const NamedHandler& h);
  void Clear() { list_.clear(); }

  size_t Len() const { return list_.size(); }
  std::vector<std::string> Names() const;
  // Runs the handlers in order; a list that stops on error stops as soon
  // as the request carries an error.
  void Run(Request& r) const;

 private:
  bool stop_on_error_;
  std::vector<NamedHandler> list_;
};

struct Handlers {
  HandlerList validate{true};
  HandlerList build{true};
  HandlerList sign{true};
  HandlerList send{true};
  HandlerList validate_response{true};
  HandlerList unmarshal{true};
  HandlerList unmarshal_meta;
  HandlerList unmarshal_error;
  HandlerList retry;
  HandlerList after_retry;
  HandlerList complete;
};

class Request {
 public:
  Config config;
  ClientInfo client_info;
  Handlers handlers;
  Operation operation;
  Input* params = nullptr;   // owned by the caller of the operation
  Output* data = nullptr;

  HttpRequest http_request;
  std::optional<HttpResponse> http_response;
  base::Error error;
  std::string request_id;

  int retry_count = 0;
  // Set by a handler to force the retry decision either way.
  std::optional<bool> retryable;
  std::chrono::nanoseconds retry_delay{0};
  // Unsigned and without a region check (the bucket-region lookup).
  bool allow_missing_region = false;
  bool built = false;
  std::chrono::system_clock::time_point attempt_time{};

  const base::Context& context() const { return ctx_; }
  void SetContext(base::Context ctx) { ctx_ = std::move(ctx); }

  // Runs the whole call; returns the request's final error.
  base::Error Send();
  // Attempts made so far.
  int Attempts() const { return attempts_; }

  // Builds the HTTP request (validate and build phases) without sending.
  base::Error Build();

  std::chrono::system_clock::time_point Now() const {
    return config.clock ? config.clock() : std::chrono::system_clock::now();
  }

 private:
  base::Context ctx_ = base::Context::Background();
  int attempts_ = 0;
};

// Adjusts a request before it runs (per-call options).
using Option = std::function<void(Request&)>;

// The retryer the request's configuration selects: its own, else the
// default policy with the configured maximum retries.
std::shared_ptr<const class Retryer> RetryerFor(const Config& config);

}  // namespace aws

// Inputs print as their source-like dump: fmt::format("{}", input).
template <class T>
  requires std::derived_from<T, aws::Input>
struct fmt::formatter<T> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const T& in, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(in.GoString(), ctx);
  }
};
