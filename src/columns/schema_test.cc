/*
 * Tests column inference end to end. Cases cover a declared Event record with embedded, private,
 * skipped and renamed fields, and the kind-to-type table. They also cover schema error messages
 * and their paths, comment cutting, required flags, duplicate mappings, the rule column lists and
 * the JSON form of Column. Descriptors the declared records cannot express are built at run time
 * with reflect's constructors and kept reachable by Keep. The suite registers the Score and Key
 * mappings once before its tests run.
 */
#include "columns/schema.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "json/codec.h"
#include "json/raw.h"
#include "json/timestamp.h"
#include "reflect/structfields.h"

namespace coltest {

// Its column type is struct<a:string,b:int>, since int32_t maps to int.
struct Inner {
  std::string a;
  int32_t b = 0;
};
VOLRUN_RECORD(Inner, VOLRUN_FIELD(a, R"(json:"a")"), VOLRUN_FIELD(b, R"(json:"b")"))

struct Source {
  // Embedded in Event, so host and region become Event's own columns. Region's "region,omitempty"
  // still names a column, unlike a bare ",omitempty".
  std::string Host;
  std::string Region;
};
VOLRUN_RECORD(Source, VOLRUN_FIELD(Host, R"(json:"host" validate:"required")"),
              VOLRUN_FIELD(Region, R"(json:"region,omitempty")"))

struct Event {
  std::string Name;
  Source source;
  // Declared private, so it has no column despite its JSON name.
  std::string secret;
  // json:"-" gives no column.
  std::string Skipped;
  // A JSON name made of options alone is empty, so there is no column.
  std::string Unnamed;
  // A std::string named "@timestamp" becomes the string column "at_sign_timestamp": only the name
  // changes, not the type.
  std::string Timestamp;
  // The optional is looked through, giving Inner's struct type; "omitempty,required" leaves it not
  // required.
  std::optional<Inner> Detail;
  // An empty tag keeps the field name "Tags" as the column name.
  std::vector<std::string> Tags;
  // The unique_ptr is looked through to the fixed "timestamp" mapping of json::Timestamp.
  std::unique_ptr<json::Timestamp> Seen;
};
VOLRUN_RECORD(Event,
              VOLRUN_FIELD(Name, R"(json:"name" validate:"required" description:"  Who did it  ")"),
              VOLRUN_EMBED(source, ""),
              VOLRUN_PRIVATE(secret, R"(json:"secret")"),
              VOLRUN_FIELD(Skipped, R"(json:"-")"),
              VOLRUN_FIELD(Unnamed, R"(json:",omitempty")"),
              VOLRUN_FIELD(Timestamp, R"(json:"@timestamp" description:"When, in UTC")"),
              VOLRUN_FIELD(Detail, R"(json:"detail,omitempty" validate:"omitempty,required")"),
              VOLRUN_FIELD(Tags, ""),
              VOLRUN_FIELD(Seen, R"(json:"seen" validate:"required")"))

// A type with a column type of its own, registered by the tests.
struct Score {
  // Registered as "double", so its int64_t field is never inspected.
  int64_t milli = 0;
};
VOLRUN_RECORD(Score, VOLRUN_FIELD(milli, ""))

// A text-like key type registered as "string".
struct Key {
  // Registered as "string", which lets it serve as a map key.
  std::string text;
};
VOLRUN_RECORD(Key, VOLRUN_FIELD(text, ""))

struct Node {
  std::string label;
  // Contains itself through a list, so inference must fail at "children[]".
  std::vector<Node> children;
};
VOLRUN_RECORD(Node, VOLRUN_FIELD(label, ""), VOLRUN_FIELD(children, ""))

}  // namespace coltest

namespace schema {
namespace {

using reflect::FieldSpec;
using reflect::TypeDesc;
using reflect::TypeOf;

// Descriptors made by the tests live until the process ends, like every
// descriptor; keeping them reachable tells the leak checker so.
const TypeDesc* Keep(const TypeDesc* t) {
  // Never freed; the vector only keeps the descriptors reachable.
  static auto* kept = new std::vector<const TypeDesc*>();
  kept->push_back(t);
  return t;
}
const TypeDesc* Record(std::string name, std::vector<FieldSpec> fields) {
  return Keep(reflect::NewRecord(std::move(name), std::move(fields)));
}
const TypeDesc* Ptr(const TypeDesc* t) { return Keep(reflect::PointerTo(t)); }
const TypeDesc* Slice(const TypeDesc* t) { return Keep(reflect::SliceOf(t)); }
const TypeDesc* Map(const TypeDesc* k, const TypeDesc* v) { return Keep(reflect::MapOf(k, v)); }

// A record with one field "F" of type `t`.
const TypeDesc* OneField(const TypeDesc* t, std::string tag = "") {
  // InferColumns needs a record, so single types are tested through this wrapper; with an empty
  // tag the column is named "F".
  return Record("R", {{.name = "F", .type = t, .tag = std::move(tag)}});
}

const TypeDesc* Scalar(reflect::Kind kind, const char* name) {
  // Hand-made descriptors of a given kind and name, used for kinds such as kInt, kUintptr and
  // kInterface.
  return Keep(new TypeDesc(TypeDesc::Spec{.kind = kind, .name = name}));
}

std::vector<std::string> Names(const std::vector<Column>& cols) {
  std::vector<std::string> out;
  for (const auto& c : cols) out.push_back(c.Name);
  return out;
}

class SchemaTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before any SchemaTest test; a false Error means success. The mappings
  // stay for the rest of the process, which RegisterMappingRefusesDuplicates relies on for Score.
  static void SetUpTestSuite() {
    ASSERT_FALSE(RegisterMapping<coltest::Score>("double"));
    ASSERT_FALSE(RegisterMapping<coltest::Key>("string"));
  }
};

TEST_F(SchemaTest, DeclaredRecord) {
  auto cols = InferColumns<coltest::Event>();
  ASSERT_TRUE(cols.ok()) << cols.error().message();
  // Field order is kept, with the embedded record's columns in place; the description loses its
  // surrounding spaces.
  const std::vector<Column> want = {
      {"name", "string", "Who did it", true},
      {"host", "string", "", true},
      {"region", "string", "", false},
      {"at_sign_timestamp", "string", "When, in UTC", false},
      {"detail", "struct<a:string,b:int>", "", false},
      {"Tags", "array<string>", "", false},
      {"seen", "timestamp", "", true},
  };
  EXPECT_EQ(*cols, want) << fmt::format("{}", base::ListOf(Names(*cols)));
  // Through a reference to the record, the same columns.
  auto by_ref = InferColumns(Ptr(TypeOf<coltest::Event>()));
  ASSERT_TRUE(by_ref.ok());
  EXPECT_EQ(*by_ref, want);
}

TEST_F(SchemaTest, ColumnTypes) {
  using reflect::Kind;
  const TypeDesc* str = TypeOf<std::string>();
  // Each case pairs one field type with the column type text it must infer.
  const struct {
    const TypeDesc* type;
    const char* want;
  } cases[] = {
      {TypeOf<bool>(), "boolean"},
      {TypeOf<int8_t>(), "tinyint"},
      {TypeOf<int16_t>(), "smallint"},
      {TypeOf<uint8_t>(), "smallint"},
      {TypeOf<int32_t>(), "int"},
      {TypeOf<uint16_t>(), "int"},
      {TypeOf<int64_t>(), "bigint"},
      {TypeOf<uint32_t>(), "bigint"},
      {TypeOf<uint64_t>(), "bigint"},
      {Scalar(Kind::kInt, "int"), "bigint"},
      {Scalar(Kind::kUint, "uint"), "bigint"},
      {TypeOf<float>(), "float"},
      {TypeOf<double>(), "double"},
      {str, "string"},
      {Ptr(Ptr(str)), "string"},
      {TypeOf<std::vector<std::string>>(), "array<string>"},
      {TypeOf<std::vector<std::vector<std::string>>>(), "array<array<string>>"},
      {TypeOf<std::vector<uint8_t>>(), "array<smallint>"},
      {TypeOf<std::map<std::string, int64_t>>(), "map<string,bigint>"},
      {TypeOf<std::map<std::string, std::vector<coltest::Inner>>>(),
       "map<string,array<struct<a:string,b:int>>>"},
      {TypeOf<coltest::Inner>(), "struct<a:string,b:int>"},
      {TypeOf<std::unique_ptr<coltest::Inner>>(), "struct<a:string,b:int>"},
      {Record("Empty", {}), "struct<>"},
      // Registered types win over their kind, also behind references and as map keys.
      // Timestamps and raw JSON have fixed column types.
      {TypeOf<json::Timestamp>(), "timestamp"},
      {TypeOf<std::optional<json::Timestamp>>(), "timestamp"},
      {TypeOf<std::unique_ptr<json::Timestamp>>(), "timestamp"},
      {TypeOf<std::vector<json::Timestamp>>(), "array<timestamp>"},
      {TypeOf<json::RawMessage>(), "string"},
      {TypeOf<std::optional<json::RawMessage>>(), "string"},
      {TypeOf<coltest::Score>(), "double"},
      {TypeOf<std::optional<coltest::Score>>(), "double"},
      {Map(TypeOf<coltest::Key>(), TypeOf<coltest::Score>()), "map<string,double>"},
  };
  for (const auto& c : cases) {
    auto cols = InferColumns(OneField(c.type));
    ASSERT_TRUE(cols.ok()) << c.type->name() << ": " << cols.error().message();
    ASSERT_EQ(cols->size(), 1u);
    EXPECT_EQ((*cols)[0].Type.String(), c.want) << c.type->name();
  }
}

TEST_F(SchemaTest, SchemaErrors) {
  // A fixed-size array has no column type and serves as the unsupported type throughout.
  const TypeDesc* u16x3 = TypeOf<std::array<uint16_t, 3>>();
  // Inside Meta, untagged "ID" and tagged "id" collide while "Other" does not, so the error names
  // only those two, at path "Meta".
  const TypeDesc* with_pair = Record(
      "Pair", {{.name = "ID", .type = TypeOf<std::string>()},
               {.name = "Other", .type = TypeOf<std::string>(), .tag = R"(json:"other")"},
               {.name = "Id", .type = TypeOf<int64_t>(), .tag = R"(json:"id")"}});
  // An unterminated tag; the expected text is taken from FieldNameJSON itself, so the test holds
  // for any wording of that parse error.
  const reflect::FieldDesc bad_tag = [] {
    reflect::FieldDesc f;
    f.name = "Bad";
    f.tag = R"(json:"bad)";
    return f;
  }();
  const std::string parse_error = structfields::FieldNameJSON(bad_tag).error().message();

  // path is the quoted part of the message. Field names are concatenated with no separator, with
  // "[]" added per list or map level, and it is "" for a collision among top-level fields.
  const struct {
    const TypeDesc* record;
    std::string path;
    std::string info;
  } cases[] = {
      {Record("R", {{.name = "Counts",
                                 .type = Map(TypeOf<int64_t>(), TypeOf<std::string>())}}),
       "Counts", R"(invalid map key type "bigint" (only "string" supported))"},
      {Record("R", {{.name = "ByTime",
                                 .type = Map(TypeOf<json::Timestamp>(), TypeOf<std::string>())}}),
       "ByTime", R"(invalid map key type "timestamp" (only "string" supported))"},
      {Record("R", {{.name = "Triple", .type = u16x3}}), "Triple",
       "unsupported type [3]uint16"},
      {Record("R", {{.name = "Tags", .type = Map(TypeOf<std::string>(), u16x3)}}),
       "Tags[]", "unsupported type [3]uint16"},
      {Record("R", {{.name = "Lists", .type = Slice(Slice(u16x3))}}),
       "Lists[][]", "unsupported type [3]uint16"},
      {Record(
           "R", {{.name = "Outer",
                  .type = Record("Inner", {{.name = "Name", .type = u16x3}})}}),
       "OuterName", "unsupported type [3]uint16"},
      {OneField(Scalar(reflect::Kind::kUintptr, "uintptr")), "F", "unsupported type uintptr"},
      {OneField(Scalar(reflect::Kind::kInterface, "interface {}")), "F",
       "unsupported type interface {}"},
      {TypeOf<coltest::Node>(), "children[]", "unsupported type Node"},
      {Record("R", {{.name = "Bad", .type = TypeOf<std::string>(), .tag = bad_tag.tag}}),
       "Bad", "failed to infer column name: " + parse_error},
      // Collisions name the lower-cased name and every name that has it.
      {Record("R", {{.name = "Name", .type = TypeOf<std::string>()},
                                {.name = "Other", .type = TypeOf<std::string>()},
                                {.name = "Lower", .type = TypeOf<int32_t>(), .tag = R"(json:"name")"},
                                {.name = "Upper", .type = TypeOf<bool>(), .tag = R"(json:"NAME")"}}),
       "", R"(column name collision "name": [Name name NAME])"},
      {Record("R", {{.name = "A", .type = TypeOf<std::string>(), .tag = R"(json:"a.b")"},
                                {.name = "B", .type = TypeOf<std::string>(), .tag = R"(json:"a_b")"}}),
       "", R"(column name collision "a_b": [a_b a_b])"},
      {Record("R", {{.name = "Meta", .type = with_pair}}), "Meta",
       R"(column name collision "id": [ID id])"},
  };
  // Every failure must carry a SchemaError whose info is the text after the path.
  for (const auto& c : cases) {
    auto cols = InferColumns(c.record);
    ASSERT_FALSE(cols.ok()) << c.info;
    const base::Error err = cols.error();
    EXPECT_EQ(err.message(), "schema error at " + base::Quote(c.path) + ": " + c.info);
    const SchemaError* detail = err.As<SchemaError>();
    ASSERT_NE(detail, nullptr) << c.info;
    EXPECT_EQ(detail->info(), c.info);
  }
}

TEST_F(SchemaTest, ValuesThatAreNotRecords) {
  // A null descriptor fails before any walk, with a plain message.
  auto nil = InferColumns(nullptr);
  ASSERT_FALSE(nil.ok());
  EXPECT_EQ(nil.error().message(), "nil schema value");

  // A pointer to a non-record is not a SchemaError; the path is empty because no field was
  // entered.
  auto str = InferColumns(Ptr(TypeOf<std::string>()));
  ASSERT_FALSE(str.ok());
  EXPECT_EQ(str.error().message(), R"(non struct type string at "")");
  EXPECT_EQ(str.error().As<SchemaError>(), nullptr);
}

TEST_F(SchemaTest, FieldsWithoutColumns) {
  // Of these five fields only "Kept" gives a column; omitempty after a real name does not matter.
  auto cols = InferColumns(Record(
      "R", {{.name = "Dash", .type = TypeOf<std::string>(), .tag = R"(json:"-")"},
            {.name = "Comma", .type = TypeOf<std::string>(), .tag = R"(json:",omitempty")"},
            {.name = "hidden", .type = TypeOf<std::string>(), .pkg_path = "coltest"},
            // Not exported, so even an unsupported type is never looked at.
            {.name = "odd", .type = TypeOf<std::array<uint16_t, 3>>(), .pkg_path = "coltest"},
            {.name = "Kept", .type = TypeOf<std::string>(), .tag = R"(json:"kept,omitempty")"}}));
  ASSERT_TRUE(cols.ok()) << cols.error().message();
  EXPECT_EQ(Names(*cols), std::vector<std::string>{"kept"});

  // A record with no fields gives an empty list, not an error.
  auto none = InferColumns(Record("R", {}));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(SchemaTest, Comments) {
  // Lengths around the 254-byte limit: 254 is kept whole, while 255 and 300 are cut to 252 bytes
  // plus "...".
  const std::string b300(300, 'x');
  const std::string b254(254, 'y');
  const std::string b255(255, 'z');
  const struct {
    std::string description;
    std::string want;
  } cases[] = {
      {b300, std::string(252, 'x') + "..."},
      {b254, b254},
      {b255, std::string(252, 'z') + "..."},
      {"\t " + b254 + " \n", b254},  // trimmed before measuring
      {"  ", ""},
      {"a, b, c", "a, b, c"},
  };
  for (const auto& c : cases) {
    // The description is quoted so that spaces, commas and newlines survive inside the tag.
    const std::string tag = "description:" + base::Quote(c.description);
    auto cols = InferColumns(OneField(TypeOf<std::string>(), tag));
    ASSERT_TRUE(cols.ok()) << cols.error().message();
    EXPECT_EQ((*cols)[0].Comment, c.want) << c.description.size();
  }
}

TEST_F(SchemaTest, Required) {
  // As these cases show, "omitempty" next to "required", in either order, leaves a field not
  // required.
  const std::pair<const char*, bool> cases[] = {
      {R"(validate:"required")", true},
      {R"(json:"f" validate:"required,min=1")", true},
      {R"(validate:"omitempty,required")", false},
      {R"(validate:"required,omitempty")", false},
      {R"(json:"f")", false},
  };
  for (const auto& [tag, want] : cases) {
    auto cols = InferColumns(OneField(TypeOf<std::string>(), tag));
    ASSERT_TRUE(cols.ok()) << cols.error().message();
    EXPECT_EQ((*cols)[0].Required, want) << tag;
  }
}

// Each type already has a mapping, from SetUpTestSuite or the fixed entries; a second one fails
// and MappedType still reports the first.
TEST_F(SchemaTest, RegisterMappingRefusesDuplicates) {
  const struct {
    const TypeDesc* type;
    const char* have;
  } cases[] = {
      {TypeOf<coltest::Score>(), "double"},
      {TypeOf<json::Timestamp>(), "timestamp"},  // fixed entries cannot be taken over
      {TypeOf<json::RawMessage>(), "string"},
  };
  for (const auto& c : cases) {
    base::Error err = RegisterMapping(c.type, "bigint");
    ASSERT_TRUE(err) << c.type->name();
    EXPECT_EQ(err.message(), fmt::format("duplicate mapping \"{}\"", c.have));
    EXPECT_EQ(MappedType(c.type), Type(c.have));
  }
  // An unregistered record has no mapping.
  EXPECT_EQ(MappedType(TypeOf<coltest::Inner>()), std::nullopt);
}

TEST(StructOf, Forms) {
  // The comment and required flag of a column do not appear in a struct type.
  EXPECT_EQ(StructOf({}).String(), "struct<>");
  EXPECT_EQ(StructOf({{"a", "string"}, {"b", "int", "comment", true}}).String(), "struct<a:string,b:int>");
  // The fmt formatter prints a Type as its text.
  EXPECT_EQ(fmt::format("{}", ArrayOf(MapOf("bigint"))), "array<map<string,bigint>>");
}

TEST(RuleColumns, Lists) {
  const std::vector<Column>& match = RuleMatchColumns();
  EXPECT_EQ(Names(match),
            (std::vector<std::string>{"h_rule_id", "h_alert_id", "h_alert_context", "h_alert_creation_time",
                                      "h_alert_update_time", "h_enrichment", "h_rule_tags", "h_rule_reports",
                                      "h_alert_severity", "h_rule_severity"}));
  EXPECT_EQ(match[0], (Column{"h_rule_id", "string", "Rule id"}));
  EXPECT_EQ(match[3], (Column{"h_alert_creation_time", "timestamp",
                              "The time the alert was initially created (first match)"}));
  EXPECT_EQ(match[6].Type, Type("array<string>"));
  EXPECT_EQ(match[7], (Column{"h_rule_reports", "map<string,array<string>>",
                              "The reporting tags of the rule that generated this alert"}));
  EXPECT_EQ(match[9], (Column{"h_rule_severity", "string", "The currently configured rule severity"}));

  const std::vector<Column>& errors = RuleErrorColumns();
  // Ten rule-match columns plus h_rule_error.
  ASSERT_EQ(errors.size(), 11u);
  EXPECT_TRUE(std::equal(match.begin(), match.end(), errors.begin()));
  EXPECT_EQ(errors[10], (Column{"h_rule_error", "string", "The rule error"}));
  // No platform-added column is required.
  for (const auto& c : errors) EXPECT_FALSE(c.Required) << c.Name;
}

}  // namespace
}  // namespace schema

namespace schema {
namespace {

// Round-trips Columns through the standard JSON configuration; comment and required are left out
// when empty or false.
TEST(Column, JSONForm) {
  const struct {
    Column column;
    const char* json;
  } cases[] = {
      {{"name", "string"}, R"({"name":"name","type":"string"})"},
      {{"tags", "array<string>", "The tags", true},
       // The standard configuration escapes "<" and ">".
       R"({"name":"tags","type":"array\u003cstring\u003e","comment":"The tags","required":true})"},
  };
  for (const auto& c : cases) {
    auto text = json::Standard().Marshal(c.column);
    ASSERT_TRUE(text.ok()) << text.error().message();
    EXPECT_EQ(*text, c.json);
    Column back;
    // Unmarshal returns an Error that is false on success, and the decoded Column must equal the
    // original.
    ASSERT_FALSE(json::Standard().Unmarshal(c.json, &back));
    EXPECT_EQ(back, c.column);
  }
  Column bad;
  // A number where the type string belongs fails, since the decoder assigns only a string read
  // without error.
  EXPECT_TRUE(json::Standard().Unmarshal(R"({"name":"x","type":5})", &bad));
}

}  // namespace
}  // namespace schema
