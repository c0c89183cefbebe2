/*
 * Installs each wire protocol's build, unmarshal and unmarshal-error handlers, and supplies
 * helpers that operations use to form query bodies and read XML. The build and unmarshal handlers
 * only wrap the operation's own marshal and unmarshal functions, turning their failures into
 * serialization errors on the request. The error handlers run on a failed answer and read its body
 * into a service error: XML for query and REST-XML, JSON plus an error-type header for REST-JSON.
 * When the body names no code, they fall back to the HTTP status.
 */
#include "aws/protocol.h"

#include "aws/errors.h"
#include "aws/jsondoc.h"

#include <sstream>

namespace aws::protocol {

namespace {

// The members of a REST-JSON error body that are read.
struct JsonErrorBody {
  std::string Type;
  std::string Code;
  std::string Message;
};
// Ties each member to the JSON key in its tag, so that the Unmarshal call below fills Type from
// "__type".
VOLRUN_RECORD(JsonErrorBody, VOLRUN_FIELD(Type, R"(json:"__type")"), VOLRUN_FIELD(Code, R"(json:"code")"),
              VOLRUN_FIELD(Message, R"(json:"message")"))

std::string ResponseRequestId(const Request& r) { return r.request_id; }

// The status text without blanks: the code of an answer without a body.
std::string StatusCode(int status) {
  // StatusText gives "" for codes outside its table, which leads to the numbered fallback below.
  std::string text = StatusText(status);
  std::string out;
  for (char c : text) {
    // Drops spaces and hyphens. For example, 404 gives "Not Found", which becomes "NotFound",
    // while 418 has no text and becomes "StatusCode418".
    if (c != ' ' && c != '-') out.push_back(c);
  }
  return out.empty() ? fmt::format("StatusCode{}", status) : out;
}

// An operation without a marshal function leaves the request as built. A marshal failure becomes a
// client serialization error that keeps the cause.
void MarshalHandler(Request& r) {
  if (r.operation.marshal) {
    if (auto err = r.operation.marshal(r)) {
      r.error = NewClientError(kErrSerialization, "failed to encode request", err);
    }
  }
}

void UnmarshalHandler(Request& r) {
  if (!r.operation.unmarshal) return;
  if (auto err = r.operation.unmarshal(r)) {
    // The status is 0 when no response was received, so the service error still gets a number.
    int status = r.http_response ? r.http_response->status : 0;
    r.error = NewServiceError(kErrSerialization, "failed to decode response", status,
                              ResponseRequestId(r), {}, err);
  }
}

// Starts from the request's own request id and, for S3 only, the host id from the X-Amz-Id-2
// header. Values found in the body replace these only when they are not empty.
void XmlError(Request& r, bool s3) {
  const HttpResponse& resp = *r.http_response;
  std::string code, message, request_id = r.request_id, host_id;
  if (s3) {
    if (const std::string* h = FindHeader(resp.headers, "X-Amz-Id-2")) host_id = *h;
  }
  pugi::xml_document doc;
  // An empty body, such as a HEAD answer, or one that fails to parse leaves code empty, so the
  // status fallback below applies.
  if (!resp.body.empty() && doc.load_buffer(resp.body.data(), resp.body.size())) {
    // The "//Error" path finds an Error element at any depth, so both a nested query error and an
    // S3 root Error element are read.
    pugi::xml_node err = doc.select_node("//Error").node();
    if (err) {
      code = ChildText(err, "Code");
      message = ChildText(err, "Message");
    }
    std::string rid = ChildText(doc.document_element(), "RequestId");
    if (!rid.empty()) request_id = rid;
    std::string hid = ChildText(doc.document_element(), "HostId");
    if (!hid.empty()) host_id = hid;
  }
  // An empty 403 gives code "Forbidden" and message "Forbidden". An empty 418 gives
  // "StatusCode418" and "status code 418".
  if (code.empty()) {
    code = StatusCode(resp.status);
    message = StatusText(resp.status);
    if (message.empty()) message = fmt::format("status code {}", resp.status);
  }
  r.error = NewServiceError(code, message, resp.status, request_id, host_id);
}

void QueryUnmarshalError(Request& r) { XmlError(r, false); }
void RestXmlUnmarshalError(Request& r) { XmlError(r, true); }

void RestJsonUnmarshalError(Request& r) {
  const HttpResponse& resp = *r.http_response;
  std::string code, message;
  if (const std::string* h = FindHeader(resp.headers, "X-Amzn-ErrorType")) {
    // Keeps the part before the first ':'; "Foo:bar" gives "Foo", and a header without ':' is kept
    // whole.
    code = h->substr(0, h->find(':'));
  }
  JsonErrorBody body;
  // The body fields are used only when Unmarshal reports no error. A body that does not decode
  // leaves the header code, or falls back to the status.
  if (!DocumentJson().Unmarshal(resp.body, &body)) {
    // Precedence: the header, then "__type", then "code".
    if (code.empty()) code = body.Type;
    if (code.empty()) code = body.Code;
    // Strips a namespace prefix from any source, so "a.b#ResourceNotFoundException" gives
    // "ResourceNotFoundException".
    if (size_t hash = code.rfind('#'); hash != std::string::npos) code = code.substr(hash + 1);
    message = body.Message;
  }
  if (code.empty()) code = StatusCode(resp.status);
  // Unlike XmlError there is no "status code N" fallback, so an unlisted status leaves the message
  // empty.
  if (message.empty()) message = StatusText(resp.status);
  r.error = NewServiceError(code, message, resp.status, r.request_id);
}

}  // namespace

// Appends to the end of each list, so handlers already there run first. Installing twice adds a
// second copy of each. The names let wrappers swap or remove these handlers later.
void Install(Handlers& handlers, Kind kind) {
  switch (kind) {
    case Kind::kQuery:
      handlers.build.PushBackNamed({"awsquery.Build", MarshalHandler});
      handlers.unmarshal.PushBackNamed({"awsquery.Unmarshal", UnmarshalHandler});
      handlers.unmarshal_error.PushBackNamed({"awsquery.UnmarshalError", QueryUnmarshalError});
      break;
    case Kind::kRestXml:
      handlers.build.PushBackNamed({"restxml.Build", MarshalHandler});
      handlers.unmarshal.PushBackNamed({"restxml.Unmarshal", UnmarshalHandler});
      handlers.unmarshal_error.PushBackNamed({"restxml.UnmarshalError", RestXmlUnmarshalError});
      break;
    case Kind::kRestJson:
      handlers.build.PushBackNamed({"restjson.Build", MarshalHandler});
      handlers.unmarshal.PushBackNamed({"restjson.Unmarshal", UnmarshalHandler});
      handlers.unmarshal_error.PushBackNamed({"restjson.UnmarshalError", RestJsonUnmarshalError});
      break;
  }
}

// Replaces any existing body. Action and Version always come first, then the caller's params in
// their given order; operation "Publish" with TopicArn=x encodes as
// Action=Publish&Version=<api_version>&TopicArn=x.
void SetQueryBody(Request& r, const QueryParams& params) {
  QueryParams all;
  all.reserve(params.size() + 2);
  all.emplace_back("Action", r.operation.name);
  all.emplace_back("Version", r.client_info.api_version);
  all.insert(all.end(), params.begin(), params.end());
  r.http_request.body = EncodeQuery(all);
  SetHeader(r.http_request.headers, "Content-Type",
            "application/x-www-form-urlencoded; charset=utf-8");
}

// On success `doc` holds the parsed body. The error text carries pugixml's description and byte
// offset, and UnmarshalHandler wraps it as a serialization error.
base::Error ParseXmlBody(Request& r, pugi::xml_document& doc) {
  const std::string& body = r.http_response->body;
  pugi::xml_parse_result res = doc.load_buffer(body.data(), body.size());
  if (!res) return base::Errorf("XML: {} at offset {}", res.description(), res.offset);
  return {};
}

// A null node gives "". A direct child is tried before a depth-first search of the descendants. A
// match with empty text counts as not found, so the search goes on to later elements.
std::string ChildText(const pugi::xml_node& node, const char* name) {
  if (!node) return "";
  pugi::xml_node direct = node.child(name);
  if (direct) return direct.text().as_string();
  for (pugi::xml_node n : node.children()) {
    std::string t = ChildText(n, name);
    if (!t.empty()) return t;
  }
  return "";
}

// Only the listed codes have text; any other status, including 200, gives "".
std::string StatusText(int status) {
  switch (status) {
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace aws::protocol
