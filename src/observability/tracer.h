// A small distributed-tracing client: spans carried in request contexts,
// text-map propagation in the Datadog header format, and an AWS session
// wrapper that opens a span per request. Finished spans go to a sink that
// drops them unless one is installed (no agent is contacted).
#pragma once

#include "aws/session.h"
#include "base/context.h"
#include "base/error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tracer {

struct SpanContext {
  uint64_t trace_id = 0;
  uint64_t span_id = 0;
  int sampling_priority = 1;
};

class Span {
 public:
  Span(std::string operation_name, SpanContext context, uint64_t parent_id);

  const SpanContext& Context() const { return context_; }
  uint64_t ParentID() const { return parent_id_; }
  const std::string& OperationName() const { return operation_name_; }
  void SetTag(const std::string& key, std::string value);
  std::map<std::string, std::string> Tags() const;
  // Ends the span once; later calls do nothing.
  void Finish();
  bool Finished() const;

 private:
  std::string operation_name_;
  SpanContext context_;
  uint64_t parent_id_;
  std::chrono::system_clock::time_point start_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> tags_;
  bool finished_ = false;
};

// A new span: a child of `parent` when given, else the root of a new trace.
std::shared_ptr<Span> StartSpan(std::string operation_name, const Span* parent = nullptr);

// The span a context carries, or null.
std::shared_ptr<Span> SpanFromContext(const base::Context& ctx);
base::Context ContextWithSpan(const base::Context& ctx, std::shared_ptr<Span> span);

// Text-map propagation: writes x-datadog-trace-id, x-datadog-parent-id and
// x-datadog-sampling-priority into `carrier`.
base::Error Inject(const SpanContext& context, std::map<std::string, std::string>& carrier);

// Where finished spans go; null (the default) drops them.
void SetFinishedSpanSink(std::function<void(const Span&)> sink);

// Names under which WrapSession registers its handlers.
inline constexpr char kSendHandlerName[] = "tracer.aws.handlers.send";
inline constexpr char kCompleteHandlerName[] = "tracer.aws.handlers.complete";

// A copy of `session` whose requests open a span ("aws.request", a child of
// the request context's span) in the send phase and finish it in the
// complete phase.
aws::Session WrapSession(const aws::Session& session);

// The span opened by the send handler for a request, or null.
std::shared_ptr<Span> RequestSpan(const aws::Request& r);

}  // namespace tracer
