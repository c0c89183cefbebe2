#include "observability/tracepropagation/tracepropagation.h"

#include "aws/crypto.h"
#include "aws/jsonlite.h"
#include "observability/serverless.h"

namespace tracepropagation {

namespace {

void EmitUnmarshalError(const std::string& step) {
  serverless::Distribution(kUnmarshalErrorMetric, 1, {"type:" + step, "direction:injection"});
}

base::Error StringMapOf(const aws::json::Value* v, std::optional<std::map<std::string, std::string>>& out,
                        const char* what) {
  out.reset();
  if (!v || v->IsNull()) return {};
  const aws::json::Object* o = v->AsObject();
  if (!o) return base::Errorf("json: cannot unmarshal {} into a map of texts", what);
  std::map<std::string, std::string> m;
  for (const auto& [k, member] : *o) {
    if (member.IsNull()) {
      m[k] = "";
      continue;
    }
    const std::string* s = member.String();
    if (!s) return base::Errorf("json: cannot unmarshal a non-text value of {}.{}", what, k);
    m[k] = *s;
  }
  out = std::move(m);
  return {};
}

}  // namespace

aws::Session WrapSessionWithHarluneHandlers(const aws::Session& session) {
  aws::Session s = session;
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
  if (auto err = tracer::Inject(span.Context(), carrier)) return err;
  return carrier;
}

base::ErrorOr<ClientContext> decodeClientContext(const std::string& text) {
  std::string raw;
  if (!aws::crypto::Base64Decode(text, raw)) {
    return base::Error("illegal base64 data in client context");
  }
  auto doc = aws::json::Parse(raw);
  if (!doc.ok()) return doc.error();
  if (!doc->AsObject()) {
    if (doc->IsNull()) return ClientContext{};
    return base::Error("json: cannot unmarshal a non-object into the client context");
  }
  ClientContext cc;
  if (const aws::json::Value* c = doc->Find("Client"); c && !c->IsNull()) {
    if (!c->AsObject()) return base::Error("json: cannot unmarshal a non-object into Client");
    struct {
      const char* name;
      std::string* field;
    } fields[] = {{"installation_id", &cc.Client.InstallationID},
                  {"app_title", &cc.Client.AppTitle},
                  {"app_version_code", &cc.Client.AppVersionCode},
                  {"app_package_name", &cc.Client.AppPackageName}};
    for (auto& f : fields) {
      const aws::json::Value* v = c->Find(f.name);
      if (!v || v->IsNull()) continue;
      if (!v->String()) return base::Errorf("json: cannot unmarshal a non-text into Client.{}", f.name);
      *f.field = *v->String();
    }
  }
  if (auto err = StringMapOf(doc->Find("env"), cc.Env, "env")) return err;
  if (auto err = StringMapOf(doc->Find("custom"), cc.Custom, "custom")) return err;
  return cc;
}

std::string encodeClientContextJSON(const ClientContext& cc) {
  std::string out = "{\"Client\":{\"installation_id\":";
  aws::json::AppendString(out, cc.Client.InstallationID);
  out += ",\"app_title\":";
  aws::json::AppendString(out, cc.Client.AppTitle);
  out += ",\"app_version_code\":";
  aws::json::AppendString(out, cc.Client.AppVersionCode);
  out += ",\"app_package_name\":";
  aws::json::AppendString(out, cc.Client.AppPackageName);
  out += "},\"env\":";
  if (cc.Env) {
    aws::json::AppendStringMap(out, *cc.Env);
  } else {
    out += "null";
  }
  out += ",\"custom\":";
  if (cc.Custom) {
    aws::json::AppendStringMap(out, *cc.Custom);
  } else {
    out += "null";
  }
  out += "}";
  return out;
}

awsV1TraceInjector::awsV1TraceInjector()
    : l(opstools::DefaultLogger()->With({opstools::String("o11y_debug", "awsv1_trace_injector")})) {}

void awsV1TraceInjector::removeDatadogHandlersForDuplicateReqs(aws::Request& r) const {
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
  if (!carrier.ok()) {
    l->Warnw("could not inject span into context", {opstools::ErrorField(carrier.error())});
    return;
  }
  if (r->client_info.service_name == "lambda" && r->operation.name == "Invoke") {
    injectSpanIntoCustomClientContext(*l, *r, *carrier);
  }
}

void injectSpanIntoCustomClientContext(opstools::Logger& l, aws::Request& r, const Carrier& carrier) {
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
  if (!cc.Custom) cc.Custom.emplace();
  for (const auto& [k, v] : carrier) (*cc.Custom)[k] = v;
  // The encoder replaces invalid UTF-8 instead of failing, so the
  // "encode_client_context" failure of other encoders cannot happen here.
  std::string encoded = aws::crypto::Base64Encode(encodeClientContextJSON(cc));
  if (encoded.size() <= kMaxClientContextSize) return encoded;
  l.Warnf("could not inject span into context, b64 encoded context exceeds 3583 bytes limit");
  return current;
}

}  // namespace tracepropagation
