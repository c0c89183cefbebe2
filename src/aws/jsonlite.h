// A small JSON reader and writer for the few documents the AWS layer handles
// itself: credential documents (process, container, instance metadata),
// REST-JSON error bodies and the Lambda client context. Kept separate so it
// can give way to the project's JSON codec without touching its callers.
#pragma once

#include "base/error.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace aws::json {

struct Value;
using Object = std::vector<std::pair<std::string, Value>>;  // member order kept
using Array = std::vector<Value>;

struct Value {
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<Array>,
               std::shared_ptr<Object>>
      v = nullptr;

  bool IsNull() const { return v.index() == 0; }
  const std::string* String() const { return std::get_if<std::string>(&v); }
  const double* Number() const { return std::get_if<double>(&v); }
  const bool* Bool() const { return std::get_if<bool>(&v); }
  const Object* AsObject() const {
    auto* p = std::get_if<std::shared_ptr<Object>>(&v);
    return p ? p->get() : nullptr;
  }
  const Array* AsArray() const {
    auto* p = std::get_if<std::shared_ptr<Array>>(&v);
    return p ? p->get() : nullptr;
  }
  // The member `name` of an object: the exact name first, then the first
  // member whose name matches ignoring ASCII case. Null when absent.
  const Value* Find(std::string_view name) const;
  // The text of member `name`, or "" when absent or not a text.
  std::string GetString(std::string_view name) const;
};

// Parses one JSON document (trailing white space allowed).
base::ErrorOr<Value> Parse(std::string_view text);

// Appends `s` as a JSON string: quotes, backslash escapes, and <, >, & and
// U+2028/U+2029 as \u escapes; invalid UTF-8 becomes U+FFFD.
void AppendString(std::string& out, std::string_view s);
// {"k":"v",...} with keys in ascending order.
void AppendStringMap(std::string& out, const std::map<std::string, std::string>& m);

}  // namespace aws::json
