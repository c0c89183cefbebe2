// Data-lake columns of event records.
//
// Every log type is stored in a table whose columns are inferred from its
// event record: one column per field that has a JSON name, named by the
// column-safe form of that name, typed in the Hive notation from the field's
// type, commented with the field's "description" annotation and marked
// required by its "validate" annotation.
//
//   struct Event { std::string Name; std::map<std::string, int64_t> Counts; };
//   VOLRUN_RECORD(Event,
//       VOLRUN_FIELD(Name, R"(json:"name" validate:"required" description:"Who")"),
//       VOLRUN_FIELD(Counts, R"(json:"counts,omitempty")"))
//
//   schema::InferColumns(reflect::TypeOf<Event>())
//     -> {name string "Who" required} {counts map<string,bigint>}
//
// Particular types have column types of their own, kept in a process-wide
// table that is consulted before a type's kind. Timestamps (json::Timestamp,
// "timestamp") and raw JSON (json::RawMessage, "string") are in it from the
// start; other packages add theirs (the nullable scalars, for example) with
// RegisterMapping during start-up.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "reflect/type.h"

namespace schema {

// A column type in the Hive notation: a scalar name ("string", "bigint") or
// a composed type (array<string>, map<string,bigint>, struct<a:string,b:int>).
class Type {
 public:
  Type() = default;
  Type(std::string text) : text_(std::move(text)) {}  // NOLINT: a type is its text
  Type(const char* text) : text_(text) {}             // NOLINT
  Type(std::string_view text) : text_(text) {}        // NOLINT

  const std::string& String() const noexcept { return text_; }
  bool empty() const noexcept { return text_.empty(); }

  friend bool operator==(const Type&, const Type&) = default;

 private:
  std::string text_;
};

}  // namespace schema

namespace reflect {
// A column type is written and read by the JSON codec as a JSON string.
template <>
struct Describe<schema::Type> {
  static std::string Name() { return "Type"; }
  static const TypeDesc* Get();
};
}  // namespace reflect

namespace schema {

// One data-lake column. JSON and YAML keys: "name", "type", "comment"
// (omitted when empty), "required" (omitted when false).
struct Column {
  std::string Name;
  schema::Type Type;
  std::string Comment;
  bool Required = false;

  friend bool operator==(const Column&, const Column&) = default;
};
VOLRUN_RECORD(Column,
              VOLRUN_FIELD(Name, R"(json:"name" yaml:"name")"),
              VOLRUN_FIELD(Type, R"(json:"type" yaml:"type")"),
              VOLRUN_FIELD(Comment, R"(json:"comment,omitempty" yaml:"comment,omitempty")"),
              VOLRUN_FIELD(Required, R"(json:"required,omitempty" yaml:"required,omitempty")"))

// array<elem>
schema::Type ArrayOf(const schema::Type& elem);
// map<string,value>: column maps are always keyed by text.
schema::Type MapOf(const schema::Type& value);
// struct<name:type,...> of the columns in order; struct<> for none.
schema::Type StructOf(const std::vector<Column>& columns);

// The kind of error column inference reports for a record it cannot store.
// Its text is `info`; it always reaches callers wrapped as
// `schema error at "<path>": <info>`, the path being the field names (and
// "[]" for elements of lists and values of maps) from the outermost record.
class SchemaError : public base::ErrorDetail {
 public:
  explicit SchemaError(std::string info) : info_(std::move(info)) {}
  const std::string& info() const noexcept { return info_; }

 private:
  std::string info_;
};

// Maps `type` to `column_type` for every field of exactly that type (also
// behind references). Mapping a type twice fails with
//   duplicate mapping "<column type it already has>"
// and leaves the table unchanged. Meant for start-up; safe from any thread.
base::Error RegisterMapping(const reflect::TypeDesc* type, schema::Type column_type);
template <class T>
base::Error RegisterMapping(schema::Type column_type) {
  return RegisterMapping(reflect::TypeOf<T>(), std::move(column_type));
}

// The column type registered for exactly `type`, if any.
std::optional<schema::Type> MappedType(const reflect::TypeDesc* type);

// The columns of a record type, in field order: embedded records
// contribute their own fields, unexported fields and fields whose JSON name
// is empty (json:"-", json:",omitempty") have no column. A null descriptor
// fails with "nil schema value", a type that is not a record (after
// references) with "non struct type <type> at <path>"; everything else that
// cannot be stored fails with a SchemaError. No partial list on failure.
base::ErrorOr<std::vector<Column>> InferColumns(const reflect::TypeDesc* schema);
template <class T>
base::ErrorOr<std::vector<Column>> InferColumns() {
  return InferColumns(reflect::TypeOf<T>());
}

// The columns the platform adds to rule-match tables: h_rule_id,
// h_alert_id, h_alert_context, h_alert_creation_time, h_alert_update_time,
// h_enrichment, h_rule_tags, h_rule_reports, h_alert_severity and
// h_rule_severity, none required.
const std::vector<Column>& RuleMatchColumns();
// RuleMatchColumns followed by h_rule_error, for rule-error tables.
const std::vector<Column>& RuleErrorColumns();

}  // namespace schema

template <>
struct fmt::formatter<schema::Type> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const schema::Type& t, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(t.String(), ctx);
  }
};
