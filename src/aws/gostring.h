// Builds the source-like dumps of operation inputs:
//   &sns.PublishInput{Message:"hi", TopicArn:"arn:aws:sns:..."}
// Only set fields are listed; texts are quoted with backslash escapes.
#pragma once

#include "base/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aws {

// Accumulates "&Type{Name:value, ...}" in out_. Each typed setter appends a field only when its
// optional holds a value, and every setter returns the builder so calls chain. For example,
// b("T").Int("A", 3).Int("B", std::nullopt).Done() gives "&T{A:3}".
class GoStringBuilder {
 public:
  explicit GoStringBuilder(std::string_view type, bool pointer = true) {
    if (pointer) out_ = "&";
    out_.append(type).push_back('{');
  }
  GoStringBuilder& Str(std::string_view name, const std::optional<std::string>& v) {
    if (v) Raw(name, base::Quote(*v));
    return *this;
  }
  GoStringBuilder& Int(std::string_view name, const std::optional<int64_t>& v) {
    if (v) Raw(name, std::to_string(*v));
    return *this;
  }
  GoStringBuilder& Bool(std::string_view name, const std::optional<bool>& v) {
    if (v) Raw(name, *v ? "true" : "false");
    return *this;
  }
  GoStringBuilder& Raw(std::string_view name, std::string_view text) {
    // first_ puts the ", " separator between fields but never before the first one.
    if (!first_) out_.append(", ");
    first_ = false;
    out_.append(name).push_back(':');
    out_.append(text);
    return *this;
  }
  // Returns a copy with the closing brace and leaves out_ unchanged.
  std::string Done() { return out_ + "}"; }

 private:
  std::string out_;
  bool first_ = true;
};

}  // namespace aws
