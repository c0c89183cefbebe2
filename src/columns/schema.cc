/*
 * Infers data-lake columns from reflected record descriptors. A fresh Inferrer walks a record's
 * fields depth first. It keeps the field path for error messages and a stack of open records so
 * that a record containing itself is refused. Each field type is looked up first in a process-wide
 * mapping table behind a shared mutex. Otherwise it is translated by kind into Hive text composed
 * with ArrayOf, MapOf and StructOf. The file also holds the rule-table columns and the JSON codec
 * for schema::Type.
 */
#include "columns/schema.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "base/text.h"
#include "columns/names.h"
#include "json/codec.h"
#include "json/raw.h"
#include "json/timestamp.h"
#include "reflect/structfields.h"
#include "reflect/tag.h"

namespace schema {
namespace {

constexpr std::string_view kStringType = "string";
// Longest comment kept whole; longer ones are cut to kCommentCut bytes
// followed by "..." so that they fit the catalogue's 255 bytes.
constexpr size_t kMaxComment = 254;
// 252 bytes plus "..." is 255: a 254-byte comment stays whole, while a 255-byte one becomes 252
// bytes and "...".
constexpr size_t kCommentCut = 252;

// ---------------------------------------------------------------------------
// The type mapping table.

struct MappingTable {
  // RegisterMapping takes it exclusively and MappedType shared, so lookups during inference can
  // run in parallel.
  std::shared_mutex mu;
  std::unordered_map<const reflect::TypeDesc*, schema::Type> types;
};

// The fixed entries go in before anything can register, so no package can
// take these types over.
MappingTable& Mappings() {
  static MappingTable* table = [] {
    auto* t = new MappingTable();  // lives until exit
    t->types.emplace(reflect::TypeOf<json::Timestamp>(), "timestamp");
    t->types.emplace(reflect::TypeOf<json::RawMessage>(), "string");
    return t;
  }();
  return *table;
}

// ---------------------------------------------------------------------------
// Inference.

using Path = std::vector<std::string_view>;

// With an empty separator nested names run together, as in "OuterName" or "Lists[][]".
std::string Join(const Path& path, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += sep;
    out += path[i];
  }
  return out;
}

class Inferrer {
 public:
  base::ErrorOr<std::vector<Column>> StructColumns(const reflect::TypeDesc* t);

 private:
  base::ErrorOr<std::optional<Column>> FieldColumn(const reflect::FieldDesc& field);
  base::ErrorOr<schema::Type> ColumnType(const reflect::TypeDesc* t);
  base::Error SchemaErrorHere(std::string info) const;

  // Pushed and popped around each field and each list or map element, so that errors name where
  // they happened.
  Path path_;
  // Records whose columns are being inferred, outermost first: a record
  // that holds itself (through a list or a reference) has no column type.
  std::vector<const reflect::TypeDesc*> open_;
};

base::Error Inferrer::SchemaErrorHere(std::string info) const {
  auto detail = std::make_shared<SchemaError>(info);
  return base::Wrapf(base::Error(std::move(info), std::move(detail)), "schema error at {}",
                     base::Quote(Join(path_, "")));
}

base::ErrorOr<std::vector<Column>> Inferrer::StructColumns(const reflect::TypeDesc* t) {
  // References are stripped first, so a pointer to a record gives the record's own columns.
  t = reflect::Indirect(t);
  if (t == nullptr || t->kind() != reflect::Kind::kStruct) {
    return base::Errorf("non struct type {} at {}", t ? t->name() : std::string("<nil>"),
                        base::Quote(Join(path_, ",")));
  }
  // Popped on both return paths below, success or failure, so the stack holds only records still
  // being walked.
  open_.push_back(t);
  std::vector<Column> columns;
  // Lower-cased column name -> the column names that lower-case to it, in
  // field order; the keys in order of first appearance.
  std::unordered_map<std::string, std::vector<std::string>> collisions;
  std::vector<std::string> lowered_order;
  for (const reflect::FieldDesc& field : structfields::appendStructFields({}, t)) {
    path_.push_back(field.name);
    auto column = FieldColumn(field);
    path_.pop_back();
    if (!column.ok()) {
      open_.pop_back();
      return column.error();
    }
    // A field with an empty JSON name has no column and takes no part in the collision check.
    if (!column->has_value()) continue;
    Column& c = **column;
    std::string lowered = c.Name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char ch) {
      return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    });
    auto [it, inserted] = collisions.try_emplace(lowered);
    if (inserted) lowered_order.push_back(lowered);
    it->second.push_back(c.Name);
    columns.push_back(std::move(c));
  }
  open_.pop_back();
  // Checked after all fields and against the normalised names, so "a.b" and "a_b" collide as
  // "a_b". The first colliding lower-cased name in field order is reported, at the enclosing
  // record's path.
  for (const auto& lowered : lowered_order) {
    const auto& names = collisions[lowered];
    if (names.size() > 1) {
      return SchemaErrorHere(fmt::format("column name collision {}: {}", base::Quote(lowered),
                                         base::ListOf(names)));
    }
  }
  return columns;
}

base::ErrorOr<std::optional<Column>> Inferrer::FieldColumn(const reflect::FieldDesc& field) {
  auto json_name = structfields::FieldNameJSON(field);
  if (!json_name.ok()) {
    // Tag parse failures become a SchemaError at this field's path.
    return SchemaErrorHere(fmt::format("failed to infer column name: {}", json_name.error().message()));
  }
  if (json_name->empty()) return std::optional<Column>();

  Column column;
  column.Name = columns::NormalizeName(std::move(*json_name));
  auto type = ColumnType(field.type);
  if (!type.ok()) return type.error();
  column.Type = std::move(*type);
  if (auto description = reflect::LookupTag(field.tag, "description")) {
    // Trimmed before measuring; an all-space description gives an empty comment.
    std::string_view comment = base::TrimSpace(*description);
    if (comment.size() > kMaxComment) {
      column.Comment = std::string(comment.substr(0, kCommentCut)) + "...";
    } else {
      column.Comment = std::string(comment);
    }
  }
  column.Required = structfields::IsRequired(field);
  return std::optional<Column>(std::move(column));
}

base::ErrorOr<schema::Type> Inferrer::ColumnType(const reflect::TypeDesc* t) {
  using reflect::Kind;
  t = reflect::Indirect(t);
  if (t == nullptr) return SchemaErrorHere("unsupported type <nil>");
  // A registered type wins over its kind, also as a map key or element, so json::Timestamp is
  // "timestamp" rather than a record.
  if (auto mapped = MappedType(t)) return std::move(*mapped);

  switch (t->kind()) {
    case Kind::kMap: {
      auto key = ColumnType(t->Key());
      if (!key.ok()) return key.error();
      // The key is judged by its column type text, so a key type registered as "string" passes,
      // while int64 ("bigint") or json::Timestamp ("timestamp") keys fail.
      if (key->String() != kStringType) {
        return SchemaErrorHere(fmt::format("invalid map key type {} (only {} supported)",
                                           base::Quote(key->String()), base::Quote(kStringType)));
      }
      // "[]" marks the map value in the path, giving errors at "Tags[]".
      path_.push_back("[]");
      auto value = ColumnType(t->Elem());
      path_.pop_back();
      if (!value.ok()) return value.error();
      return MapOf(*value);
    }
    case Kind::kSlice: {
      path_.push_back("[]");
      auto elem = ColumnType(t->Elem());
      path_.pop_back();
      if (!elem.ok()) return elem.error();
      return ArrayOf(*elem);
    }
    case Kind::kStruct: {
      // A record already open higher up would make the walk recurse without end, so it fails here;
      // a Node holding vector<Node> fails at "children[]".
      if (std::find(open_.begin(), open_.end(), t) != open_.end()) {
        return SchemaErrorHere("unsupported type " + t->name());
      }
      auto cols = StructColumns(t);
      if (!cols.ok()) return cols.error();
      return StructOf(*cols);
    }
    case Kind::kBool: return schema::Type("boolean");
    case Kind::kInt8: return schema::Type("tinyint");
    // Unsigned kinds move to the next wider signed type: uint8 -> smallint, uint16 -> int, uint32
    // -> bigint; uint64 and uint also become bigint.
    case Kind::kInt16:
    case Kind::kUint8: return schema::Type("smallint");
    case Kind::kInt32:
    case Kind::kUint16: return schema::Type("int");
    case Kind::kInt64:
    case Kind::kInt:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUint: return schema::Type("bigint");
    case Kind::kFloat32: return schema::Type("float");
    case Kind::kFloat64: return schema::Type("double");
    case Kind::kString: return schema::Type(kStringType);
    // Everything else, such as fixed-size arrays, interfaces and uintptr, fails with its type
    // name.
    default: return SchemaErrorHere("unsupported type " + t->name());
  }
}

std::vector<Column> BuildRuleMatchColumns() {
  return {
      {"h_rule_id", "string", "Rule id"},
      {"h_alert_id", "string", "Alert id"},
      {"h_alert_context", "string", "Additional alert context"},
      {"h_alert_creation_time", "timestamp", "The time the alert was initially created (first match)"},
      {"h_alert_update_time", "timestamp", "The time the alert last updated (last match)"},
      {"h_enrichment", "string", "Enrichment applied to event in rules engine"},
      {"h_rule_tags", ArrayOf("string"), "The tags of the rule that generated this alert"},
      {"h_rule_reports", MapOf(ArrayOf("string")),
       "The reporting tags of the rule that generated this alert"},
      {"h_alert_severity", "string", "The alert severity for the specific event"},
      {"h_rule_severity", "string", "The currently configured rule severity"},
  };
}

}  // namespace

// Types compose by text, so ArrayOf(MapOf("bigint")) is "array<map<string,bigint>>".
schema::Type ArrayOf(const schema::Type& elem) { return "array<" + elem.String() + ">"; }

schema::Type MapOf(const schema::Type& value) {
  return "map<" + std::string(kStringType) + "," + value.String() + ">";
}

// Column names go in unescaped; comments and required flags are not part of the type.
schema::Type StructOf(const std::vector<Column>& columns) {
  std::string out = "struct<";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += columns[i].Name;
    out.push_back(':');
    out += columns[i].Type.String();
  }
  out.push_back('>');
  return out;
}

base::Error RegisterMapping(const reflect::TypeDesc* type, schema::Type column_type) {
  MappingTable& table = Mappings();
  std::unique_lock lock(table.mu);
  // try_emplace leaves an existing entry as it is, and the error quotes the type it already has.
  auto [it, inserted] = table.types.try_emplace(type, std::move(column_type));
  if (!inserted) return base::Errorf("duplicate mapping {}", base::Quote(it->second.String()));
  return base::Error();
}

std::optional<schema::Type> MappedType(const reflect::TypeDesc* type) {
  MappingTable& table = Mappings();
  std::shared_lock lock(table.mu);
  auto it = table.types.find(type);
  if (it == table.types.end()) return std::nullopt;
  // A copy is returned, so the lock is released before the caller uses the value.
  return it->second;
}

base::ErrorOr<std::vector<Column>> InferColumns(const reflect::TypeDesc* schema) {
  if (schema == nullptr) return base::Error("nil schema value");
  // A fresh Inferrer per call starts with an empty path and no open records; calls share only the
  // mapping table.
  return Inferrer().StructColumns(schema);
}

const std::vector<Column>& RuleMatchColumns() {
  // Allocated once and never freed, so the reference stays valid for the whole process.
  static const std::vector<Column>* columns = new std::vector<Column>(BuildRuleMatchColumns());
  return *columns;
}

const std::vector<Column>& RuleErrorColumns() {
  static const std::vector<Column>* columns = [] {
    auto* c = new std::vector<Column>(BuildRuleMatchColumns());
    // Appended to a copy, so the first ten entries equal RuleMatchColumns.
    c->push_back({"h_rule_error", "string", "The rule error"});
    return c;
  }();
  return *columns;
}

}  // namespace schema

namespace reflect {

const TypeDesc* Describe<schema::Type>::Get() {
  // Built once. The encoder writes the text and reports empty() for omitempty. The decoder leaves
  // the value unchanged on JSON null and assigns only a string read without error.
  static const TypeDesc* desc = [] {
    const TypeDesc* d = new TypeDesc(TypeDesc::Spec{
        .kind = Kind::kOther, .name = Name(), .ops = internal::ValueOps<schema::Type>()});
    json::RegisterTypeEncoder(
        d, json::EncoderFunc(
               [](const void* p, json::Writer& w) { w.WriteString(static_cast<const schema::Type*>(p)->String()); },
               [](const void* p) { return static_cast<const schema::Type*>(p)->empty(); }));
    json::RegisterTypeDecoder(d, json::DecoderFunc([](void* p, json::Reader& r) {
                                if (r.ReadNil()) return;
                                std::string text = r.ReadString();
                                if (!r.HasError()) *static_cast<schema::Type*>(p) = std::move(text);
                              }));
    return d;
  }();
  return desc;
}

}  // namespace reflect
