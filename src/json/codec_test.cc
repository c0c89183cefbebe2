/*
 * Tests for the JSON codec configurations. Record types declared with VOLRUN_RECORD and their
 * annotations are decoded from fixed documents and re-encoded under Default, Standard and locally
 * built configurations, and the exact output is compared. Later tests plug in extensions, the
 * process-wide encoder, decoder and extension tables, and one configuration shared by threads.
 * GlobalTablesAndExtensions registers into the process-wide tables, so any configuration in the
 * process that builds a Money or Marked codec after it sees those registrations.
 */
#include "json/codec.h"

#include "reflect/tag.h"

#include <thread>

#include <gtest/gtest.h>

namespace ctest {

struct Owner {
  std::string id;
};
// Owner's only field is written and read as "principalId", not "id".
VOLRUN_RECORD(Owner, VOLRUN_FIELD(id, R"(json:"principalId")"))

struct Base {
  std::string source;
  int32_t version = 0;
};
// With omitempty a zero version is left out, as the ZeroValuesOmitEmptyAndDash output shows.
VOLRUN_RECORD(Base, VOLRUN_FIELD(source, R"(json:"source")"),
              VOLRUN_FIELD(version, R"(json:"version,omitempty")"))

// One field of every kind the codec handles.
struct All {
  Base base;
  std::string text;
  bool flag = false;
  int8_t i8 = 0;
  int16_t i16 = 0;
  int32_t i32 = 0;
  int64_t i64 = 0;
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  float f32 = 0;
  double f64 = 0;
  std::vector<std::string> list;
  std::array<int32_t, 2> pair{};
  std::map<std::string, int64_t> counts;
  std::unordered_map<std::string, std::string> labels;
  Owner owner;
  std::unique_ptr<Owner> maybe_owner;
  std::optional<int64_t> maybe_num;
  std::vector<Owner> owners;
  json::RawMessage raw;
  json::Timestamp when;
  // Tagged json:"-": never written, and the input member "skipped" is not read into it.
  std::string skipped;
  // The annotation gives no name, so the member is "note". The input's "Note" reaches it only when
  // names are matched without regard to case.
  std::string note;
  // Declared with VOLRUN_PRIVATE. The tests show it is neither read from "hidden" nor written.
  int hidden = 0;
};
// The validate annotation on text plays no part in the JSON output.
VOLRUN_RECORD(All, VOLRUN_EMBED(base, ""), VOLRUN_FIELD(text, R"(json:"text" validate:"required")"),
              VOLRUN_FIELD(flag, R"(json:"flag")"), VOLRUN_FIELD(i8, R"(json:"i8")"),
              VOLRUN_FIELD(i16, R"(json:"i16")"), VOLRUN_FIELD(i32, R"(json:"i32")"),
              VOLRUN_FIELD(i64, R"(json:"i64")"), VOLRUN_FIELD(u8, R"(json:"u8")"),
              VOLRUN_FIELD(u16, R"(json:"u16")"), VOLRUN_FIELD(u32, R"(json:"u32")"),
              VOLRUN_FIELD(u64, R"(json:"u64")"), VOLRUN_FIELD(f32, R"(json:"f32")"),
              VOLRUN_FIELD(f64, R"(json:"f64")"), VOLRUN_FIELD(list, R"(json:"list")"),
              VOLRUN_FIELD(pair, R"(json:"pair")"), VOLRUN_FIELD(counts, R"(json:"counts")"),
              VOLRUN_FIELD(labels, R"(json:"labels")"), VOLRUN_FIELD(owner, R"(json:"owner")"),
              VOLRUN_FIELD(maybe_owner, R"(json:"maybeOwner")"),
              VOLRUN_FIELD(maybe_num, R"(json:"maybeNum,omitempty")"),
              VOLRUN_FIELD(owners, R"(json:"owners")"), VOLRUN_FIELD(raw, R"(json:"raw")"),
              VOLRUN_FIELD(when, R"(json:"when")"), VOLRUN_FIELD(skipped, R"(json:"-")"),
              VOLRUN_FIELD(note, R"(json:",omitempty" description:"no json name")"),
              VOLRUN_PRIVATE(hidden, ""))

struct Node {
  // Recursive through both a reference and a vector. With omitempty, a null `next` and empty
  // `kids` vanish, so the innermost node is written as {"name":"c"}.
  std::string name;
  std::unique_ptr<Node> next;
  std::vector<Node> kids;
};
VOLRUN_RECORD(Node, VOLRUN_FIELD(name, R"(json:"name")"), VOLRUN_FIELD(next, R"(json:"next,omitempty")"),
              VOLRUN_FIELD(kids, R"(json:"kids,omitempty")"))

// Name conflicts between embedded records.
struct Left {
  std::string id;
  std::string tie;
  std::string shared;
};
VOLRUN_RECORD(Left, VOLRUN_FIELD(id, R"(json:"id")"), VOLRUN_FIELD(tie, R"(json:"tie")"),
              VOLRUN_FIELD(shared, ""))
struct Right {
  std::string tie;
  std::string shared;
};
VOLRUN_RECORD(Right, VOLRUN_FIELD(tie, R"(json:"tie")"), VOLRUN_FIELD(shared, R"(json:"shared")"))
struct Both {
  Left left;
  // An embedded reference: decoding creates it when one of its fields is set, and encoding skips
  // its fields while it is null.
  std::unique_ptr<Right> right;
  std::string id;
};
VOLRUN_RECORD(Both, VOLRUN_EMBED(left, ""), VOLRUN_EMBED(right, ""), VOLRUN_FIELD(id, R"(json:"id")"))

// The S3 event-notification document, as a realistic fixed shape.
struct Identity {
  std::string PrincipalID;
};
VOLRUN_RECORD(Identity, VOLRUN_FIELD(PrincipalID, R"(json:"principalId")"))
struct S3Object {
  std::string Key;
  int64_t Size = 0;
};
VOLRUN_RECORD(S3Object, VOLRUN_FIELD(Key, R"(json:"key")"), VOLRUN_FIELD(Size, R"(json:"size,omitempty")"))
struct Record {
  std::string EventVersion;
  json::Timestamp EventTime;
  std::optional<std::map<std::string, std::string>> ResponseElements;
  Identity UserIdentity;
  S3Object Object;
};
VOLRUN_RECORD(Record, VOLRUN_FIELD(EventVersion, R"(json:"eventVersion")"),
              VOLRUN_FIELD(EventTime, R"(json:"eventTime")"),
              VOLRUN_FIELD(ResponseElements, R"(json:"responseElements")"),
              VOLRUN_FIELD(UserIdentity, R"(json:"userIdentity")"), VOLRUN_FIELD(Object, R"(json:"object")"))
struct Notification {
  std::vector<Record> Records;
};
VOLRUN_RECORD(Notification, VOLRUN_FIELD(Records, ""))

}  // namespace ctest

namespace json {
namespace {

// Holds members no field takes: "extra" inside owner, "skipped", "-", "unknown" and "hidden". It
// also holds "Note", which matches "note" only case-insensitively, and "maybeNum": 0, which is
// present despite omitempty.
const char kAllInput[] = R"({
  "source": "src", "version": 3, "text": "a<b & \u00e9", "flag": true,
  "i8": -128, "i16": -32768, "i32": -2147483648, "i64": -9223372036854775808,
  "u8": 255, "u16": 65535, "u32": 4294967295, "u64": 18446744073709551615,
  "f32": 0.1, "f64": 1e-7, "list": ["x", "y"], "pair": [1, 2],
  "counts": {"b": 2, "a": 1}, "labels": {"k": "v"},
  "owner": {"principalId": "o1", "extra": [1, {"deep": null}]},
  "maybeOwner": {"principalId": "o2"}, "maybeNum": 0,
  "owners": [{"principalId": "p1"}, {"principalId": "p2"}],
  "raw": {"keep":  [1, 2.50, "as written"]},
  "when": "2021-03-04T05:06:07.5+01:00",
  "skipped": "ignored", "-": "also ignored", "unknown": {"a": [true, false]}, "Note": "n",
  "hidden": 5
})";

const char kAllCompact[] =
    R"({"source":"src","version":3,"text":"a\u003cb \u0026 é","flag":true,"i8":-128,"i16":-32768,)"
    R"("i32":-2147483648,"i64":-9223372036854775808,"u8":255,"u16":65535,"u32":4294967295,)"
    R"("u64":18446744073709551615,"f32":0.1,"f64":1e-07,"list":["x","y"],"pair":[1,2],)"
    R"("counts":{"a":1,"b":2},"labels":{"k":"v"},"owner":{"principalId":"o1"},)"
    R"("maybeOwner":{"principalId":"o2"},"maybeNum":0,"owners":[{"principalId":"p1"},{"principalId":"p2"}],)"
    R"("raw":{"keep":  [1, 2.50, "as written"]},"when":"2021-03-04T05:06:07.5+01:00","note":"n"})";

TEST(Codec, EveryFieldKindRoundTripsUnderEachConfiguration) {
  Config plain_exact(Options{.case_sensitive = true});
  Config indented(Options{.escape_html = true, .sort_map_keys = true, .indent = 2});
  std::string compact_plain = kAllCompact;
  compact_plain.replace(compact_plain.find(R"(a\u003cb \u0026 é)"), 18, "a<b & é");
  struct Case {
    const Config* cfg;
    std::string want;
  } cases[] = {
      {&Default(), kAllCompact},
      {&Standard(), kAllCompact},
      // Exact matching: "Note" does not reach the field "note".
      {&plain_exact, compact_plain.substr(0, compact_plain.size() - 12) + "}"},
  };
  for (const auto& c : cases) {
    ctest::All v;
    // A preset value that must survive decoding shows the private field is never touched.
    v.hidden = 9;
    base::Error err = c.cfg->Unmarshal(kAllInput, &v);
    ASSERT_TRUE(err.ok()) << err.message();
    EXPECT_EQ(v.hidden, 9);
    EXPECT_EQ(v.skipped, "");
    // The optional holds 0, so it is not empty and "maybeNum":0 is written even with omitempty.
    ASSERT_TRUE(v.maybe_num.has_value());
    auto out = c.cfg->Marshal(v);
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(*out, c.want);
    // What was written reads back to the same bytes.
    ctest::All again;
    ASSERT_TRUE(c.cfg->Unmarshal(*out, &again).ok());
    EXPECT_EQ(*c.cfg->Marshal(again), c.want);
  }
  // With indent 2, members go one per line with ": " after names, and array items sit one indent
  // deeper. The substr(0, 40) prefix covers exactly through the quote that opens the third member.
  ctest::All v;
  ASSERT_TRUE(indented.Unmarshal(kAllInput, &v).ok());
  auto out = indented.Marshal(v);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->substr(0, 40), "{\n  \"source\": \"src\",\n  \"version\": 3,\n  \"");
  EXPECT_NE(out->find("\"pair\": [\n    1,\n    2\n  ],"), std::string::npos);
  ctest::All back;
  // Default reads the indented text back and writes the same compact bytes, so indentation carries
  // no meaning.
  ASSERT_TRUE(Default().Unmarshal(*out, &back).ok());
  EXPECT_EQ(*Default().Marshal(back), kAllCompact);
}

// Zero values: version, maybeNum and note are omitted as empty. A null maybeOwner and an absent
// raw message are written as null, and vectors and maps as [] and {}, not null. A zero timestamp
// is written as year 1 in UTC.
TEST(Codec, ZeroValuesOmitEmptyAndDash) {
  ctest::All v;
  v.skipped = "never written";
  auto out = Default().Marshal(v);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out,
            R"({"source":"","text":"","flag":false,"i8":0,"i16":0,"i32":0,"i64":0,"u8":0,"u16":0,"u32":0,)"
            R"("u64":0,"f32":0,"f64":0,"list":[],"pair":[0,0],"counts":{},"labels":{},)"
            R"("owner":{"principalId":""},"maybeOwner":null,"owners":[],"raw":null,"when":"0001-01-01T00:00:00Z"})");
}

TEST(Codec, MapKeysSortedOnlyWhenAsked) {
  std::unordered_map<std::string, int> m;
  // 7 and 20 share no factor, so (i*7)%20 hits each of 'a' to 't' exactly once. For example, i=1
  // gives 'h' and i=3 gives 'b'.
  for (int i = 0; i < 20; ++i) m[std::string(1, static_cast<char>('a' + (i * 7) % 20))] = i;
  auto sorted = Standard().Marshal(m);
  ASSERT_TRUE(sorted.ok());
  // want lists the members in alphabetical order with each letter's value of i, which is what the
  // sorted output must equal.
  std::string want = "{";
  for (char c = 'a'; c < 'a' + 20; ++c) {
    if (want.size() > 1) want += ",";
    want += fmt::format("\"{}\":{}", c, m[std::string(1, c)]);
  }
  want += "}";
  EXPECT_EQ(*sorted, want);
  // Default does not sort, and unordered_map order is unspecified, so only the length can be
  // compared.
  auto unsorted = Default().Marshal(m);
  EXPECT_EQ(unsorted->size(), want.size());
}

// null has a different effect per kind. A string keeps its value, a vector is cleared, a reference
// and an optional are reset, and a timestamp keeps its value. A raw message becomes present
// holding the literal text null.
TEST(Codec, NullsAndReferences) {
  ctest::All v;
  v.text = "keep";
  v.list = {"gone"};
  v.maybe_owner = std::make_unique<ctest::Owner>();
  v.maybe_num = 4;
  v.when = Timestamp::FromUnix(5, 0);
  ASSERT_TRUE(Default().Unmarshal(
      R"({"text":null,"list":null,"maybeOwner":null,"maybeNum":null,"when":null,"raw":null})", &v).ok());
  EXPECT_EQ(v.text, "keep");  // null leaves a scalar alone
  EXPECT_TRUE(v.list.empty());
  EXPECT_EQ(v.maybe_owner, nullptr);
  EXPECT_FALSE(v.maybe_num.has_value());
  EXPECT_EQ(v.when.Unix(), 5);
  EXPECT_TRUE(v.raw.present());
  EXPECT_EQ(v.raw.text(), "null");
}

TEST(Codec, EmbeddedConflictsAndReferences) {
  ctest::Both b;
  ASSERT_TRUE(Default().Unmarshal(R"({"id":"outer","tie":"t","shared":"s"})", &b).ok());
  EXPECT_EQ(b.id, "outer");      // shallower wins over left.id
  EXPECT_EQ(b.left.id, "");
  EXPECT_EQ(b.left.tie, "");     // same depth, both named: neither
  ASSERT_NE(b.right, nullptr);   // the embedded reference was created
  EXPECT_EQ(b.right->shared, "s");  // the named one wins over the unnamed
  EXPECT_EQ(b.left.shared, "");
  // Embedded fields are written first, in declaration order. "tie" is absent because neither side
  // won it, and left's "id" and "shared" are shadowed.
  EXPECT_EQ(*Default().Marshal(b), R"({"shared":"s","id":"outer"})");
  b.right.reset();
  // With the reference null, Right's "shared" has no source, so only "id" remains.
  EXPECT_EQ(*Default().Marshal(b), R"({"id":"outer"})");
}

TEST(Codec, RecursiveRecords) {
  const char* in = R"({"name":"a","next":{"name":"b","next":{"name":"c"}},"kids":[{"name":"d"}]})";
  ctest::Node n;
  ASSERT_TRUE(Standard().Unmarshal(in, &n).ok());
  ASSERT_NE(n.next, nullptr);
  ASSERT_NE(n.next->next, nullptr);
  EXPECT_EQ(n.next->next->name, "c");
  // Standard writes fields in declaration order, and omitempty drops the null `next` and empty
  // `kids`, so the output equals the input byte for byte.
  EXPECT_EQ(*Standard().Marshal(n), in);
  std::string deep;
  // 10000 nested objects through `next` must fail with a depth error rather than succeed. The test
  // does not pin the limit itself.
  for (int i = 0; i < 10000; ++i) deep += R"({"next":)";
  deep += "null";
  deep += std::string(10000, '}');
  ctest::Node d;
  base::Error err = Default().Unmarshal(deep, &d);
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.message().find("exceeded max depth"), std::string::npos);
}

// Each failure is a ReadError naming the operation that failed and the dotted field path. The path
// carries no array index, as in "owners.principalId". Failures outside any field, such as the
// top-level value, trailing text or an ignored member, have an empty path.
TEST(Codec, MalformedInputFailsWithOperation) {
  struct Case {
    std::string in;
    std::string op;
    std::string path;
  } cases[] = {
      {R"({"i8":128})", "ReadInt8", "i8"},
      {R"({"u16":-1})", "ReadUint16", "u16"},
      {R"({"i64":1.5})", "ReadInt64", "i64"},
      {R"({"f32":1e39})", "ReadFloat32", "f32"},
      {R"({"text":12})", "ReadString", "text"},
      {R"({"text":"\x"})", "ReadString", "text"},
      {R"({"list":{}})", "ReadArray", "list"},
      {R"({"counts":[]})", "ReadMap", "counts"},
      {R"({"owners":[{"principalId":1}]})", "ReadString", "owners.principalId"},
      {R"({"flag":"true"})", "ReadBool", "flag"},
      {R"({"when":"yesterday"})", "DecodeTime", "when"},
      {R"({"when":5})", "DecodeTime", "when"},
      {R"({"raw":})", "Skip", "raw"},
      {R"([])", "ReadObject", ""},
      {R"({"text":"a"} x)", "Unmarshal", ""},
      {"", "ReadObject", ""},
      {R"({"unknown":[)" + std::string(10000, '[') + "]}", "Skip", ""},
  };
  for (const auto& c : cases) {
    ctest::All v;
    base::Error err = Default().Unmarshal(c.in, &v);
    ASSERT_FALSE(err.ok()) << c.in;
    const ReadError* d = err.As<ReadError>();
    ASSERT_NE(d, nullptr) << c.in;
    EXPECT_EQ(d->operation, c.op) << c.in << " -> " << err.message();
    EXPECT_EQ(d->path, c.path) << c.in;
  }
}

TEST(Codec, EveryTruncationFails) {
  std::string doc = kAllCompact;
  // Every proper prefix of kAllCompact, the empty one included, must fail with a ReadError naming
  // an operation. The whole document is never among them.
  for (size_t n = 0; n < doc.size(); ++n) {
    ctest::All v;
    base::Error err = Default().Unmarshal(std::string_view(doc).substr(0, n), &v);
    ASSERT_FALSE(err.ok()) << n;
    ASSERT_NE(err.As<ReadError>(), nullptr);
    EXPECT_FALSE(err.As<ReadError>()->operation.empty());
  }
}

TEST(Codec, NotificationDocument) {
  ctest::Notification n;
  n.Records.emplace_back();
  n.Records[0].EventVersion = "2.0";
  n.Records[0].Object.Key = "a & b\xff.json";
  n.Records[0].Object.Size = 1234;
  auto out = Default().Marshal(n);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out,
            R"({"Records":[{"eventVersion":"2.0","eventTime":"0001-01-01T00:00:00Z","responseElements":null,)"
            R"("userIdentity":{"principalId":""},"object":{"key":"a \u0026 b\ufffd.json","size":1234}}]})");
  ctest::Notification back;
  // Standard matches names without regard to case, so "records" fills Records and "EVENTVERSION"
  // fills eventVersion. "other" names no field and is skipped.
  ASSERT_TRUE(Standard().Unmarshal(R"({"records":[{"EVENTVERSION":"x","responseElements":{"b":"1"}}],"other":1})",
                                   &back)
                  .ok());
  ASSERT_EQ(back.Records.size(), 1u);
  EXPECT_EQ(back.Records[0].EventVersion, "x");
  EXPECT_EQ(back.Records[0].ResponseElements->at("b"), "1");
}

// ---------------------------------------------------------------------------
// Extensions

struct Upper {
  std::string v;
};
VOLRUN_RECORD(Upper, VOLRUN_FIELD(v, ""))

struct Hooked {
  std::string name;
  std::string empty;
  Upper up;
  int64_t count = 0;
};
VOLRUN_RECORD(Hooked, VOLRUN_FIELD(name, R"(json:"name")"), VOLRUN_FIELD(empty, R"(json:"empty")"),
              VOLRUN_FIELD(up, R"(json:"up")"), VOLRUN_FIELD(count, R"(json:"count")"))

// Renames outputs, marks every field omitempty through its annotation.
class RewriteExt : public Extension {
 public:
  void UpdateStructDescriptor(StructDescriptor& desc) const override {
    for (auto& b : desc.fields) {
      for (auto& n : b.to_names) n = "x_" + n;
      auto tag = reflect::Tag::Parse(b.field.tag);
      // A field whose annotation fails to parse keeps its binding unchanged.
      if (!tag.ok()) continue;
      if (reflect::TagPair* json = tag->Get("json")) {
        json->options.push_back("omitempty");
      } else {
        tag->pairs().push_back({"json", "", {"omitempty"}});
      }
      // The codec decides omitempty from the field's annotation, so the rewritten annotation must
      // be stored back into the binding.
      b.field = b.field.WithTag(tag->String());
    }
  }
};

// Upper is written as one upper-case string; int64 values are decorated.
struct Seen : Attachable {
  std::vector<int64_t> counts;
};
class UpperExt : public Extension {
 public:
  EncoderPtr CreateEncoder(const reflect::TypeDesc* t) const override {
    // Returning null for other types lets other hooks or the built-in codecs answer.
    if (t != reflect::TypeOf<Upper>()) return nullptr;
    return EncoderFunc([](const void* p, Writer& w) {
      std::string s = static_cast<const Upper*>(p)->v;
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      w.WriteString(s);
    });
  }
  DecoderPtr CreateDecoder(const reflect::TypeDesc* t) const override {
    if (t != reflect::TypeOf<Upper>()) return nullptr;
    return DecoderFunc([](void* p, Reader& r) { static_cast<Upper*>(p)->v = r.ReadString() + "!"; });
  }
  EncoderPtr DecorateEncoder(const reflect::TypeDesc* t, EncoderPtr enc) const override {
    // Wraps every int64 encoder, whoever built it. It writes through the original, then records
    // the value only if the writer's attachment is a Seen.
    if (t != reflect::TypeOf<int64_t>()) return enc;
    return EncoderFunc(
        [enc](const void* p, Writer& w) {
          enc->Encode(p, w);
          if (auto* seen = w.AttachmentAs<Seen>()) seen->counts.push_back(*static_cast<const int64_t*>(p));
        },
        [enc](const void* p) { return enc->IsEmpty(p); });
  }
};

TEST(CodecExtensions, RecordDescriptorHookRewritesBindings) {
  Config cfg(Options{.extensions = {std::make_shared<RewriteExt>()}});
  Hooked h;
  h.name = "n";
  auto out = cfg.Marshal(h);
  ASSERT_TRUE(out.ok());
  // Output names rewritten; omission decided from the rewritten annotations.
  EXPECT_EQ(*out, R"({"x_name":"n","x_up":{}})");
  Hooked back;
  ASSERT_TRUE(cfg.Unmarshal(R"({"name":"in","count":2,"x_name":"ignored"})", &back).ok());
  EXPECT_EQ(back.name, "in");  // input names unchanged
  EXPECT_EQ(back.count, 2);
  const StructDescriptor& d = cfg.DescribeStruct(reflect::TypeOf<Hooked>());
  ASSERT_EQ(d.fields.size(), 4u);
  EXPECT_EQ(d.fields[0].to_names[0], "x_name");
  EXPECT_EQ(d.fields[0].from_names[0], "name");
}

TEST(CodecExtensions, CreateAndDecorateHooksAndAttachment) {
  Config cfg(Options{.extensions = {std::make_shared<UpperExt>()}});
  Hooked h;
  h.up.v = "abc";
  h.count = 7;
  Writer w(cfg);
  Seen seen;
  w.set_attachment(&seen);
  WriteVal(w, h);
  EXPECT_EQ(w.bytes(), R"({"name":"","empty":"","up":"ABC","count":7})");
  // count is Hooked's only int64 field, so exactly one value is recorded.
  EXPECT_EQ(seen.counts, std::vector<int64_t>{7});
  Hooked back;
  ASSERT_TRUE(cfg.Unmarshal(R"({"up":"q"})", &back).ok());
  EXPECT_EQ(back.up.v, "q!");
  // Another configuration is not affected.
  EXPECT_EQ(*Default().Marshal(h), R"({"name":"","empty":"","up":{"v":"abc"},"count":7})");
}

struct Money {
  int64_t cents = 0;
};
VOLRUN_RECORD(Money, VOLRUN_FIELD(cents, ""))
struct Wallet {
  Money cash;
  std::unique_ptr<Money> loan;
};
VOLRUN_RECORD(Wallet, VOLRUN_FIELD(cash, R"(json:"cash")"), VOLRUN_FIELD(loan, R"(json:"loan")"))

struct Marked {
  std::string a;
};
VOLRUN_RECORD(Marked, VOLRUN_FIELD(a, R"(json:"a")"))

class MarkExt : public Extension {
 public:
  void UpdateStructDescriptor(StructDescriptor& desc) const override {
    if (desc.type != reflect::TypeOf<Marked>()) return;
    for (auto& b : desc.fields) b.to_names[0] += "_marked";
  }
};

TEST(CodecExtensions, GlobalTablesAndExtensions) {
  RegisterTypeEncoder(reflect::TypeOf<Money>(), EncoderFunc(
                                                    [](const void* p, Writer& w) {
                                                      auto c = static_cast<const Money*>(p)->cents;
                                                      // Cents are written as a quoted decimal: 1234 gives
                                                      // "12.34" and 5 gives "0.05", with {:02} padding the
                                                      // remainder to two digits.
                                                      w.WriteRaw(fmt::format("\"{}.{:02}\"", c / 100, c % 100));
                                                    },
                                                    [](const void* p) { return static_cast<const Money*>(p)->cents == 0; }));
  RegisterTypeDecoder(reflect::TypeOf<Money>(), DecoderFunc([](void* p, Reader& r) {
                        // The registered decoder reads whole units and scales them by 100, so 3
                        // becomes 300 cents.
                        static_cast<Money*>(p)->cents = r.ReadInt64() * 100;
                      }));
  RegisterExtension(std::make_shared<MarkExt>());
  // Built after the registrations, so its codecs use the tables and MarkExt.
  Config fresh(Options{});
  Wallet w;
  w.cash.cents = 1234;
  // A null reference to a registered type is handled as an optional, so it is written as null.
  EXPECT_EQ(*fresh.Marshal(w), R"({"cash":"12.34","loan":null})");
  w.loan = std::make_unique<Money>(Money{5});
  EXPECT_EQ(*fresh.Marshal(w), R"({"cash":"12.34","loan":"0.05"})");
  Wallet back;
  ASSERT_TRUE(fresh.Unmarshal(R"({"cash":3,"loan":4})", &back).ok());
  EXPECT_EQ(back.cash.cents, 300);
  ASSERT_NE(back.loan, nullptr);
  EXPECT_EQ(back.loan->cents, 400);
  // MarkExt appends "_marked" to the first output name of Marked's fields only.
  EXPECT_EQ(*fresh.Marshal(Marked{"x"}), R"({"a_marked":"x"})");
}

TEST(Codec, WalkOnlyRecordsCannotBeEncoded) {
  // A record made at run time with reflect::NewRecord gets codecs that fail, and the error names
  // the record.
  const reflect::TypeDesc* rec =
      reflect::NewRecord("Schema", {{.name = "A", .type = reflect::TypeOf<std::string>()}});
  std::string out;
  base::Error err = Default().Marshal(rec, nullptr, out);
  EXPECT_EQ(err.message(), "unsupported type: Schema");
}

TEST(Codec, SharedByThreads) {
  // One configuration shared by four threads, each running 200 decode-and-encode rounds, while
  // codecs are built on first use. sort_map_keys is off, yet the output matches because counts is
  // a std::map and labels has one key.
  Config cfg(Options{.escape_html = true});
  std::vector<std::thread> threads;
  // Failures are counted atomically and checked after every thread has joined.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        ctest::All v;
        if (!cfg.Unmarshal(kAllInput, &v).ok() || *cfg.Marshal(v) != kAllCompact) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace json
