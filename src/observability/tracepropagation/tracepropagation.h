// Carries the caller's trace context into Lambda invocations through the
// Lambda client context, and keeps the tracing wrapper from recording those
// invocations as request spans of their own.
#pragma once

#include "aws/lambda.h"
#include "aws/session.h"
#include "cli/logger.h"
#include "observability/tracer.h"
#include "reflect/type.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tracepropagation {

inline constexpr char kDedupeSpansHandlerName[] = "harlune.o11y.build.dedupe_spans";
inline constexpr char kInjectSpansHandlerName[] = "harlune.o11y.build.inject_spans";
inline constexpr char kUnmarshalErrorMetric[] = "harlune.o11y.trace_propagation.unmarshal_error";
// Longest base64 client context Lambda accepts.
inline constexpr size_t kMaxClientContextSize = 3583;

// Propagation entries of a span context.
using Carrier = std::map<std::string, std::string>;

// The Lambda client context document.
struct ClientApplication {
  std::string InstallationID;  // "installation_id"
  std::string AppTitle;        // "app_title"
  std::string AppVersionCode;  // "app_version_code"
  std::string AppPackageName;  // "app_package_name"
};
struct ClientContext {
  ClientApplication Client;                                // "Client"
  std::optional<std::map<std::string, std::string>> Env;   // "env"; null when absent
  std::optional<std::map<std::string, std::string>> Custom;  // "custom"
};
VOLRUN_RECORD(ClientApplication, VOLRUN_FIELD(InstallationID, R"(json:"installation_id")"),
              VOLRUN_FIELD(AppTitle, R"(json:"app_title")"),
              VOLRUN_FIELD(AppVersionCode, R"(json:"app_version_code")"),
              VOLRUN_FIELD(AppPackageName, R"(json:"app_package_name")"))
VOLRUN_RECORD(ClientContext, VOLRUN_FIELD(Client, R"(json:"Client")"), VOLRUN_FIELD(Env, R"(json:"env")"),
              VOLRUN_FIELD(Custom, R"(json:"custom")"))

// A copy of `session` with the dedupe and inject handlers in front of its
// build handlers; `session` is unchanged.
aws::Session WrapSessionWithHarluneHandlers(const aws::Session& session);

// A new carrier holding the propagation entries of `span`.
base::ErrorOr<Carrier> InjectSpanIntoStringMap(const tracer::Span& span);

// base64 (standard, padded) of JSON, and back.
base::ErrorOr<ClientContext> decodeClientContext(const std::string& text);
std::string encodeClientContextJSON(const ClientContext& cc);

// The handlers' state: the logger they write to.
class awsV1TraceInjector {
 public:
  awsV1TraceInjector();
  explicit awsV1TraceInjector(std::shared_ptr<opstools::Logger> logger) : l(std::move(logger)) {}

  void removeDatadogHandlersForDuplicateReqs(aws::Request& r) const;
  void injectSpanBuildHandler(aws::Request& r) const;
  // `r` may be null: not an AWS request.
  void inject(const tracer::Span& span, aws::Request* r) const;

  std::shared_ptr<opstools::Logger> l;
};

void injectSpanIntoCustomClientContext(opstools::Logger& l, aws::Request& r, const Carrier& carrier);

// The client context to send: `current` with the carrier's entries merged
// into "custom", or `current` unchanged when it cannot be read, encoded,
// or the result would exceed kMaxClientContextSize.
std::optional<std::string> injectSpanContext(const std::optional<std::string>& current,
                                             const Carrier& carrier, opstools::Logger& l);

}  // namespace tracepropagation
