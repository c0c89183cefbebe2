/*
 * Implements the spans, context keys and AWS handlers. The send handler opens an "aws.request"
 * span for each request, parented on the span the request context carries, and stores it under a
 * separate key; the complete handler tags and finishes it. Finished spans go to a single
 * process-wide sink, which is replaced under its own mutex.
 */
#include "observability/tracer.h"

#include "aws/crypto.h"
#include "aws/errors.h"

#include <cstring>

namespace tracer {

namespace {

// Only the addresses of these two objects serve as context keys, so the request span and the
// caller's span never shadow each other.
const char kSpanKey = 0;
const char kRequestSpanKey = 0;

std::mutex sink_mu;
std::function<void(const Span&)>& Sink() {
  static std::function<void(const Span&)> sink;
  return sink;
}

// Shifting right clears the top bit, so the id also fits a signed 64-bit value, and OR 1 makes it
// odd and so never zero. All-zero bytes give 1, and all-ones bytes give 0x7FFFFFFFFFFFFFFF.
uint64_t RandomID() {
  std::string raw = aws::crypto::RandomBytes(8);
  uint64_t v = 0;
  std::memcpy(&v, raw.data(), sizeof v);
  return (v >> 1) | 1;  // positive and never zero
}

}  // namespace

Span::Span(std::string operation_name, SpanContext context, uint64_t parent_id)
    : operation_name_(std::move(operation_name)),
      context_(context),
      parent_id_(parent_id),
      start_(std::chrono::system_clock::now()) {}

void Span::SetTag(const std::string& key, std::string value) {
  std::lock_guard lock(mu_);
  tags_[key] = std::move(value);
}

std::map<std::string, std::string> Span::Tags() const {
  std::lock_guard lock(mu_);
  return tags_;
}

// The flag is set under the span's lock, so the sink is called at most once. The sink is copied
// under its own lock and called with neither lock held.
void Span::Finish() {
  {
    std::lock_guard lock(mu_);
    if (finished_) return;
    finished_ = true;
  }
  std::function<void(const Span&)> sink;
  {
    std::lock_guard lock(sink_mu);
    sink = Sink();
  }
  if (sink) sink(*this);
}

bool Span::Finished() const {
  std::lock_guard lock(mu_);
  return finished_;
}

std::shared_ptr<Span> StartSpan(std::string operation_name, const Span* parent) {
  SpanContext c;
  c.span_id = RandomID();
  uint64_t parent_id = 0;
  if (parent) {
    c.trace_id = parent->Context().trace_id;
    c.sampling_priority = parent->Context().sampling_priority;
    parent_id = parent->Context().span_id;
  } else {
    // A root uses its own span id as the trace id; a child inherits the trace id and sampling
    // priority and records the parent's span id.
    c.trace_id = c.span_id;
  }
  return std::make_shared<Span>(std::move(operation_name), c, parent_id);
}

std::shared_ptr<Span> SpanFromContext(const base::Context& ctx) {
  auto* holder = ctx.Value<std::shared_ptr<Span>>(&kSpanKey);
  return holder ? *holder : nullptr;
}

base::Context ContextWithSpan(const base::Context& ctx, std::shared_ptr<Span> span) {
  // The span is stored behind a shared pointer to a shared pointer, which is the form
  // SpanFromContext reads back.
  return ctx.WithValue(&kSpanKey, std::make_shared<const std::shared_ptr<Span>>(std::move(span)));
}

base::Error Inject(const SpanContext& context, std::map<std::string, std::string>& carrier) {
  // Zero ids are the SpanContext default; spans from StartSpan always have nonzero ids.
  if (context.trace_id == 0 || context.span_id == 0) {
    return base::Error("invalid span context: no trace or span id");
  }
  carrier["x-datadog-trace-id"] = std::to_string(context.trace_id);
  carrier["x-datadog-parent-id"] = std::to_string(context.span_id);
  carrier["x-datadog-sampling-priority"] = std::to_string(context.sampling_priority);
  return {};
}

void SetFinishedSpanSink(std::function<void(const Span&)> sink) {
  std::lock_guard lock(sink_mu);
  Sink() = std::move(sink);
}

std::shared_ptr<Span> RequestSpan(const aws::Request& r) {
  auto* holder = r.context().Value<std::shared_ptr<Span>>(&kRequestSpanKey);
  return holder ? *holder : nullptr;
}

aws::Session WrapSession(const aws::Session& session) {
  aws::Session s = session;
  s.handlers.send.PushFrontNamed({kSendHandlerName, [](aws::Request& r) {
    // Retries rerun the send phase; the span stored on the first attempt is kept, so one span
    // covers all attempts.
    if (RequestSpan(r)) return;  // a retry: the span is already open
    auto parent = SpanFromContext(r.context());
    auto span = StartSpan("aws.request", parent.get());
    span->SetTag("aws.service", r.client_info.service_id);
    span->SetTag("aws.operation", r.operation.name);
    span->SetTag("resource.name", r.client_info.service_name + "." + r.operation.name);
    span->SetTag("aws.region", r.client_info.signing_region);
    r.SetContext(r.context().WithValue(
        &kRequestSpanKey, std::make_shared<const std::shared_ptr<Span>>(span)));
  }});
  s.handlers.complete.PushBackNamed({kCompleteHandlerName, [](aws::Request& r) {
    auto span = RequestSpan(r);
    if (!span) return;
    span->SetTag("aws.retry_count", std::to_string(r.retry_count));
    // The status is tagged only when a response arrived, and error.type only for service errors,
    // by their code.
    if (r.http_response) span->SetTag("http.status_code", std::to_string(r.http_response->status));
    if (const aws::ServiceError* e = aws::AsServiceError(r.error)) span->SetTag("error.type", e->code);
    span->Finish();
  }});
  return s;
}

}  // namespace tracer
