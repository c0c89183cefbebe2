/*
 * Implements three STS query operations on the generic aws::Client, all in the same pattern. Each
 * method copies its input and builds an operation whose marshal closure turns the copy into form
 * parameters and whose unmarshal closure reads the XML answer. It then passes both closures to
 * client_.Call. The two role operations share ReadCredentials and differ only in the result
 * element it looks under. The web identity call puts an anonymous-credentials option in front of
 * the caller's options. The GoString methods render inputs for display and replace the web
 * identity token with a placeholder.
 */
#include "aws/sts.h"

#include "aws/gostring.h"
#include "aws/protocol.h"

namespace aws::sts {

namespace {

ClientInfo Info() {
  ClientInfo i;
  i.service_name = "sts";
  i.service_id = "STS";
  i.signing_name = "sts";
  i.api_version = "2011-06-15";
  return i;
}

// Fills the AssumeRoleOutput behind r.data. `result` names the element holding the answer, such as
// "AssumeRoleResult". A missing Credentials element is an error, but missing children inside it
// just give empty strings.
base::Error ReadCredentials(Request& r, const char* result) {
  pugi::xml_document doc;
  if (auto err = protocol::ParseXmlBody(r, doc)) return err;
  auto* out = static_cast<AssumeRoleOutput*>(r.data);
  pugi::xml_node res = doc.document_element().child(result);
  pugi::xml_node c = res.child("Credentials");
  if (!c) return base::Error("answer lacks Credentials");
  out->Credentials.AccessKeyId = c.child("AccessKeyId").text().as_string();
  // The secret parts are wrapped in SecretString as soon as they are read.
  out->Credentials.SecretAccessKey = SecretString(c.child("SecretAccessKey").text().as_string());
  out->Credentials.SessionToken = SecretString(c.child("SessionToken").text().as_string());
  std::string exp = c.child("Expiration").text().as_string();
  // An empty Expiration leaves the optional unset; otherwise ParseTimestamp decides the stored
  // value.
  if (!exp.empty()) out->Credentials.Expiration = ParseTimestamp(exp);
  // The role ARN lives outside Credentials, under AssumedRoleUser.
  out->AssumedRoleArn = res.child("AssumedRoleUser").child("Arn").text().as_string();
  return {};
}

// Sent only when set, as decimal text; for example, 3600 becomes "3600".
void AddDuration(QueryParams& p, const std::optional<int64_t>& d) {
  if (d) p.emplace_back("DurationSeconds", std::to_string(*d));
}

}  // namespace

std::string GetCallerIdentityInput::GoString() const {
  // There are no fields, so only the type name is rendered.
  return GoStringBuilder("sts.GetCallerIdentityInput").Done();
}

std::string AssumeRoleInput::GoString() const {
  return GoStringBuilder("sts.AssumeRoleInput")
      .Int("DurationSeconds", DurationSeconds)
      .Str("ExternalId", ExternalId)
      .Str("RoleArn", RoleArn)
      .Str("RoleSessionName", RoleSessionName)
      .Done();
}

std::string AssumeRoleWithWebIdentityInput::GoString() const {
  GoStringBuilder b("sts.AssumeRoleWithWebIdentityInput");
  b.Int("DurationSeconds", DurationSeconds).Str("RoleArn", RoleArn).Str("RoleSessionName", RoleSessionName);
  // A present token shows only as a placeholder, and an empty token leaves the field out.
  if (!WebIdentityToken.empty()) b.Raw("WebIdentityToken", "\"<sensitive>\"");
  return b.Done();
}

Client::Client(const Session& session, const std::vector<Config>& configs)
    : client_(session, Info(), configs) {
  protocol::Install(client_.handlers, protocol::Kind::kQuery);
}

base::ErrorOr<GetCallerIdentityOutput> Client::GetCallerIdentity(const GetCallerIdentityInput& in) const {
  return GetCallerIdentityWithContext(base::Context::Background(), in);
}

base::ErrorOr<GetCallerIdentityOutput> Client::GetCallerIdentityWithContext(
    const base::Context& ctx, const GetCallerIdentityInput& in, const std::vector<Option>& options) const {
  GetCallerIdentityInput params = in;
  GetCallerIdentityOutput out;
  Operation op;
  op.name = "GetCallerIdentity";
  op.marshal = [](Request& r) {
    // There are no parameters, but the empty list still goes through SetQueryBody like the other
    // operations.
    protocol::SetQueryBody(r, {});
    return base::Error();
  };
  op.unmarshal = [](Request& r) {
    pugi::xml_document doc;
    if (auto err = protocol::ParseXmlBody(r, doc)) return err;
    auto* o = static_cast<GetCallerIdentityOutput*>(r.data);
    pugi::xml_node res = doc.document_element().child("GetCallerIdentityResult");
    o->Account = res.child("Account").text().as_string();
    o->Arn = res.child("Arn").text().as_string();
    o->UserId = res.child("UserId").text().as_string();
    return base::Error();
  };
  if (auto err = client_.Call(ctx, std::move(op), &params, &out, options)) return err;
  return out;
}

base::ErrorOr<AssumeRoleOutput> Client::AssumeRoleWithContext(const base::Context& ctx,
                                                              const AssumeRoleInput& in,
                                                              const std::vector<Option>& options) const {
  AssumeRoleInput params = in;
  AssumeRoleOutput out;
  Operation op;
  op.name = "AssumeRole";
  op.marshal = [](Request& r) {
    auto* p = static_cast<AssumeRoleInput*>(r.params);
    QueryParams q;
    AddDuration(q, p->DurationSeconds);
    if (p->ExternalId) q.emplace_back("ExternalId", *p->ExternalId);
    // RoleArn and RoleSessionName are always sent, as empty strings when unset, whereas ExternalId
    // is skipped when unset.
    q.emplace_back("RoleArn", p->RoleArn.value_or(""));
    q.emplace_back("RoleSessionName", p->RoleSessionName.value_or(""));
    protocol::SetQueryBody(r, q);
    return base::Error();
  };
  op.unmarshal = [](Request& r) { return ReadCredentials(r, "AssumeRoleResult"); };
  if (auto err = client_.Call(ctx, std::move(op), &params, &out, options)) return err;
  return out;
}

base::ErrorOr<AssumeRoleOutput> Client::AssumeRoleWithWebIdentityWithContext(
    const base::Context& ctx, const AssumeRoleWithWebIdentityInput& in,
    const std::vector<Option>& options) const {
  AssumeRoleWithWebIdentityInput params = in;
  AssumeRoleOutput out;
  Operation op;
  op.name = "AssumeRoleWithWebIdentity";
  op.marshal = [](Request& r) {
    auto* p = static_cast<AssumeRoleWithWebIdentityInput*>(r.params);
    QueryParams q;
    AddDuration(q, p->DurationSeconds);
    q.emplace_back("RoleArn", p->RoleArn.value_or(""));
    q.emplace_back("RoleSessionName", p->RoleSessionName.value_or(""));
    // Reveal is the one place the token text leaves SecretString, and only into the request body.
    q.emplace_back("WebIdentityToken", p->WebIdentityToken.Reveal());
    protocol::SetQueryBody(r, q);
    return base::Error();
  };
  op.unmarshal = [](Request& r) { return ReadCredentials(r, "AssumeRoleWithWebIdentityResult"); };
  // The caller's options are copied so that the anonymous-credentials option can be inserted at
  // the front without changing the caller's vector.
  std::vector<Option> all = options;
  all.insert(all.begin(), [](Request& r) { r.config.credentials = AnonymousCredentials(); });
  if (auto err = client_.Call(ctx, std::move(op), &params, &out, all)) return err;
  return out;
}

}  // namespace aws::sts
