/*
 * Builds the SNS Publish call on top of the generic aws::Client. The constructor installs the
 * query-protocol handlers. PublishWithContext copies the input and then attaches two closures: a
 * marshal closure that flattens the copy into form parameters, and an unmarshal closure that reads
 * the XML answer. It hands both closures to client_.Call along with pointers to the copy and to a
 * fresh output. The closures reach those objects only through r.params and r.data, so their casts
 * must match the types passed to Call. GoString renders an input as a Go-style literal.
 */
#include "aws/sns.h"

#include "aws/crypto.h"
#include "aws/gostring.h"
#include "aws/protocol.h"

namespace aws::sns {

namespace {

// Fixed service metadata handed to the base client on construction; every SNS client built here
// gets the same values.
ClientInfo Info() {
  ClientInfo i;
  i.service_name = "sns";
  i.service_id = "SNS";
  i.signing_name = "sns";
  i.api_version = "2010-03-31";
  return i;
}

}  // namespace

std::string PublishInput::GoString() const {
  GoStringBuilder b("sns.PublishInput");
  b.Str("Message", Message);
  // Attributes appear only when there is at least one, so an empty map leaves the field out. Each
  // entry becomes a quoted key followed by an unnamed nested literal, in the map's key order, and
  // the assembled text is added through Raw.
  if (!MessageAttributes.empty()) {
    std::string m = "map[string]*sns.MessageAttributeValue{";
    bool first = true;
    for (const auto& [name, v] : MessageAttributes) {
      if (!first) m += ", ";
      first = false;
      GoStringBuilder a("", false);
      a.Str("BinaryValue", v.BinaryValue).Str("DataType", v.DataType).Str("StringValue", v.StringValue);
      m += base::Quote(name) + ":" + a.Done();
    }
    m += "}";
    b.Raw("MessageAttributes", m);
  }
  // The remaining fields follow in alphabetical order, which is why MessageAttributes sits between
  // Message and MessageDeduplicationId.
  return b.Str("MessageDeduplicationId", MessageDeduplicationId)
      .Str("MessageGroupId", MessageGroupId)
      .Str("MessageStructure", MessageStructure)
      .Str("PhoneNumber", PhoneNumber)
      .Str("Subject", Subject)
      .Str("TargetArn", TargetArn)
      .Str("TopicArn", TopicArn)
      .Done();
}

Client::Client(const Session& session, const std::vector<Config>& configs)
    : client_(session, Info(), configs) {
  // This must run before any call, so that every request made through client_ goes through the
  // query-protocol handlers.
  protocol::Install(client_.handlers, protocol::Kind::kQuery);
}

base::ErrorOr<PublishOutput> Client::Publish(const PublishInput& in) {
  return PublishWithContext(base::Context::Background(), in);
}

base::ErrorOr<PublishOutput> Client::PublishWithContext(const base::Context& ctx,
                                                        const PublishInput& in,
                                                        const std::vector<Option>& options) {
  // The closures work on this private copy through r.params, so the caller's object stays
  // untouched.
  PublishInput params = in;
  PublishOutput out;
  Operation op;
  op.name = "Publish";
  op.marshal = [](Request& r) {
    auto* p = static_cast<PublishInput*>(r.params);
    QueryParams q;
    if (p->Message) q.emplace_back("Message", *p->Message);
    // Entries are numbered from 1 in map key order. For example, attributes "a" and "b" become
    // MessageAttributes.entry.1.Name=a and MessageAttributes.entry.2.Name=b, each with its Value.*
    // keys under the same prefix.
    int i = 0;
    for (const auto& [name, v] : p->MessageAttributes) {
      std::string prefix = "MessageAttributes.entry." + std::to_string(++i) + ".";
      q.emplace_back(prefix + "Name", name);
      // BinaryValue holds raw bytes, so it is base64-encoded here. DataType is sent even when
      // empty, while unset optional values are skipped.
      if (v.BinaryValue) q.emplace_back(prefix + "Value.BinaryValue", crypto::Base64Encode(*v.BinaryValue));
      q.emplace_back(prefix + "Value.DataType", v.DataType);
      if (v.StringValue) q.emplace_back(prefix + "Value.StringValue", *v.StringValue);
    }
    auto add = [&](const char* k, const std::optional<std::string>& v) {
      if (v) q.emplace_back(k, *v);
    };
    add("MessageDeduplicationId", p->MessageDeduplicationId);
    add("MessageGroupId", p->MessageGroupId);
    add("MessageStructure", p->MessageStructure);
    add("PhoneNumber", p->PhoneNumber);
    add("Subject", p->Subject);
    add("TargetArn", p->TargetArn);
    add("TopicArn", p->TopicArn);
    protocol::SetQueryBody(r, q);
    return base::Error();
  };
  op.unmarshal = [](Request& r) {
    pugi::xml_document doc;
    if (auto err = protocol::ParseXmlBody(r, doc)) return err;
    auto* o = static_cast<PublishOutput*>(r.data);
    // A missing element is not an error: pugixml's null nodes give empty text, so an answer
    // without SequenceNumber leaves that field empty.
    pugi::xml_node res = doc.document_element().child("PublishResult");
    o->MessageId = res.child("MessageId").text().as_string();
    o->SequenceNumber = res.child("SequenceNumber").text().as_string();
    return base::Error();
  };
  // Call fills out through r.data. On failure the error is returned and the partly filled output
  // is dropped.
  if (auto err = client_.Call(ctx, std::move(op), &params, &out, options)) return err;
  return out;
}

}  // namespace aws::sns
