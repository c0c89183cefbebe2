/*
 * Implements Lambda's Invoke on the generic client, which gets REST-JSON protocol handlers when it
 * is constructed. InvokeWithContext builds an Operation and hands it to client_.Call along with a
 * copy of the input and an output to fill. The operation's validate, marshal and unmarshal
 * callbacks cast the request's params and data back to InvokeInput and InvokeOutput. GoString
 * prints the set fields in name order.
 */
#include "aws/lambda.h"

#include "aws/errors.h"
#include "aws/gostring.h"
#include "aws/protocol.h"

namespace aws::lambda {

namespace {

ClientInfo Info() {
  ClientInfo i;
  i.service_name = "lambda";
  i.service_id = "Lambda";
  i.signing_name = "lambda";
  i.api_version = "2015-03-31";
  return i;
}

}  // namespace

// Fields are printed in alphabetical order; Payload appears, as []byte(...), only when it is
// non-empty.
std::string InvokeInput::GoString() const {
  GoStringBuilder b("lambda.InvokeInput");
  b.Str("ClientContext", ClientContext)
      .Str("FunctionName", FunctionName)
      .Str("InvocationType", InvocationType)
      .Str("LogType", LogType);
  if (!Payload.empty()) b.Raw("Payload", "[]byte(" + base::Quote(Payload) + ")");
  return b.Str("Qualifier", Qualifier).Done();
}

Client::Client(const Session& session, const std::vector<Config>& configs)
    : client_(session, Info(), configs) {
  protocol::Install(client_.handlers, protocol::Kind::kRestJson);
}

base::ErrorOr<InvokeOutput> Client::InvokeWithContext(const base::Context& ctx,
                                                      const InvokeInput& in,
                                                      const std::vector<Option>& options) {
  // Handlers may change these parameters without touching the caller's input.
  InvokeInput params = in;
  InvokeOutput out;
  Operation op;
  op.name = "Invoke";
  op.http_method = "POST";
  op.validate = [](const Request& r) {
    auto* p = static_cast<const InvokeInput*>(r.params);
    // An unset FunctionName and an empty one both fail this validation.
    if (p->FunctionName.value_or("").empty()) {
      return NewClientError(kErrInvalidParameter,
                            "1 validation error(s) found.\n- minimum field size of 1, InvokeInput.FunctionName.");
    }
    return base::Error();
  };
  // Marshalled at build time, after the build handlers in front of it had
  // their chance to change the parameters (the client context).
  op.marshal = [](Request& r) {
    auto* p = static_cast<InvokeInput*>(r.params);
    Url& u = r.http_request.url;
    // Trailing slashes of the endpoint path are trimmed, so a path of "/" with function f gives
    // "/2015-03-31/functions/f/invocations".
    std::string base = u.path;
    while (!base.empty() && base.back() == '/') base.pop_back();
    u.path = base + "/2015-03-31/functions/" + UriEscape(*p->FunctionName) + "/invocations";
    // The query is replaced outright, not appended to.
    if (p->Qualifier) u.query = EncodeQuery({{"Qualifier", *p->Qualifier}});
    Headers& h = r.http_request.headers;
    if (p->InvocationType) SetHeader(h, "X-Amz-Invocation-Type", *p->InvocationType);
    if (p->LogType) SetHeader(h, "X-Amz-Log-Type", *p->LogType);
    if (p->ClientContext) SetHeader(h, "X-Amz-Client-Context", *p->ClientContext);
    r.http_request.body = p->Payload;
    return base::Error();
  };
  op.unmarshal = [](Request& r) {
    auto* o = static_cast<InvokeOutput*>(r.data);
    const HttpResponse& resp = *r.http_response;
    o->StatusCode = resp.status;
    // Headers are matched ignoring case; when one is absent, FunctionError stays unset and the
    // other fields stay empty.
    if (const std::string* v = FindHeader(resp.headers, "X-Amz-Function-Error")) o->FunctionError = *v;
    if (const std::string* v = FindHeader(resp.headers, "X-Amz-Log-Result")) o->LogResult = *v;
    if (const std::string* v = FindHeader(resp.headers, "X-Amz-Executed-Version")) o->ExecutedVersion = *v;
    o->Payload = resp.body;
    return base::Error();
  };
  if (auto err = client_.Call(ctx, std::move(op), &params, &out, options)) return err;
  return out;
}

}  // namespace aws::lambda
