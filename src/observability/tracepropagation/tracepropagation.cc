/*
 * Adds two build handlers to an AWS session. One strips the tracer's send and complete handlers
 * from Lambda Invoke requests, so they get no request span. The other writes the active span's
 * propagation entries into the invocation's base64 JSON client context, taking the span from the
 * request context or, failing that, from the function wrapper's current context. Unreadable client
 * contexts are left as they are and counted by a metric, and oversize results are dropped with a
 * warning.
 */
#include "observability/tracepropagation/tracepropagation.h"

#include "aws/crypto.h"
#include "json/codec.h"
#include "observability/serverless.h"

namespace tracepropagation {

namespace {

void EmitUnmarshalError(const std::string& step) {
  serverless::Distribution(kUnmarshalErrorMetric, 1, {"type:" + step, "direction:injection"});
}

}  // namespace

aws::Session WrapSessionWithHarluneHandlers(const aws::Session& session) {
  aws::Session s = session;
  // One injector, and so one logger, is shared by both handler closures and by every request of
  // the session.
  auto injector = std::make_shared<awsV1TraceInjector>();
  // Pushed to the front in reverse, so that dedupe runs first.
  s.handlers.build.PushFrontNamed(
      {kInjectSpansHandlerName, [injector](aws::Request& r) { injector->injectSpanBuildHandler(r); }});
  s.handlers.build.PushFrontNamed({kDedupeSpansHandlerName, [injector](aws::Request& r) {
                                     injector->removeDatadogHandlersForDuplicateReqs(r);
                                   }});
  return s;
}

base::ErrorOr<Carrier> InjectSpanIntoStringMap(const tracer::Span& span) {
  Carrier carrier;
  // Fails for a span context with a zero trace or span id.
  if (auto err = tracer::Inject(span.Context(), carrier)) return err;
  return carrier;
}

base::ErrorOr<ClientContext> decodeClientContext(const std::string& text) {
  std::string raw;
  // Decoding goes base64 first, then JSON into ClientContext; either failure returns an error with
  // no partial result.
  if (!aws::crypto::Base64Decode(text, raw)) {
    return base::Error("illegal base64 data in client context");
  }
  ClientContext cc;
  if (auto err = json::Standard().Unmarshal(raw, &cc)) return err;
  return cc;
}

std::string encodeClientContextJSON(const ClientContext& cc) {
  auto text = json::Standard().Marshal(cc);
  return text.ok() ? *text : std::string();  // texts and maps of texts always encode
}

awsV1TraceInjector::awsV1TraceInjector()
    : l(opstools::DefaultLogger()->With({opstools::String("o11y_debug", "awsv1_trace_injector")})) {}

void awsV1TraceInjector::removeDatadogHandlersForDuplicateReqs(aws::Request& r) const {
  // This runs before the send phase, so removing the tracer's handlers here keeps it from opening
  // or finishing a span for this request.
  if (r.client_info.service_name != "lambda" || r.operation.name != "Invoke") return;
  r.handlers.send.RemoveByName(tracer::kSendHandlerName);
  r.handlers.complete.RemoveByName(tracer::kCompleteHandlerName);
}

void awsV1TraceInjector::injectSpanBuildHandler(aws::Request& r) const {
  if (r.client_info.service_name != "lambda" && r.operation.name != "Invoke") return;
  auto span = tracer::SpanFromContext(r.context());
  if (!span) {
    base::Context wrapper = serverless::CurrentContext();
    span = tracer::SpanFromContext(wrapper);
    if (!span) {
      l->Debugf(
          "no span found in the request context nor in the function wrapper's context, no "
          "tracing information will be injected");
      return;
    }
    // Stores the wrapper's span in the request context, so later readers of this request find the
    // same span.
    r.SetContext(tracer::ContextWithSpan(r.context(), span));
  }
  inject(*span, &r);
}

void awsV1TraceInjector::inject(const tracer::Span& span, aws::Request* r) const {
  if (!r) {
    EmitUnmarshalError("awsv1_request");
    return;
  }
  auto carrier = InjectSpanIntoStringMap(span);
  // A span that cannot be injected is only logged, and the request still goes out unchanged.
  if (!carrier.ok()) {
    l->Warnw("could not inject span into context", {opstools::ErrorField(carrier.error())});
    return;
  }
  if (r->client_info.service_name == "lambda" && r->operation.name == "Invoke") {
    injectSpanIntoCustomClientContext(*l, *r, *carrier);
  }
}

void injectSpanIntoCustomClientContext(opstools::Logger& l, aws::Request& r, const Carrier& carrier) {
  // params is untyped here; anything other than InvokeInput is reported as a metric and left
  // alone.
  auto* input = dynamic_cast<aws::lambda::InvokeInput*>(r.params);
  if (!input) {
    EmitUnmarshalError("lambda_invoke");
    return;
  }
  input->ClientContext = injectSpanContext(input->ClientContext, carrier, l);
}

std::optional<std::string> injectSpanContext(const std::optional<std::string>& current,
                                             const Carrier& carrier, opstools::Logger& l) {
  ClientContext cc;
  if (current && !current->empty()) {
    auto decoded = decodeClientContext(*current);
    if (!decoded.ok()) {
      EmitUnmarshalError("decode_client_context");
      return current;
    }
    cc = std::move(*decoded);
  }
  // A missing custom map is created; carrier entries overwrite keys of the same name, and other
  // keys stay.
  if (!cc.Custom) cc.Custom.emplace();
  for (const auto& [k, v] : carrier) (*cc.Custom)[k] = v;
  // The encoder replaces invalid UTF-8 instead of failing, so the
  // "encode_client_context" failure of other encoders cannot happen here.
  std::string encoded = aws::crypto::Base64Encode(encodeClientContextJSON(cc));
  // For example, 2685 JSON bytes encode to 3580 characters and pass, while 2686 encode to 3584 and
  // fall back to current.
  if (encoded.size() <= kMaxClientContextSize) return encoded;
  l.Warnf("could not inject span into context, b64 encoded context exceeds 3583 bytes limit");
  return current;
}

}  // namespace tracepropagation
