// Raw JSON text kept verbatim inside a record: decoding stores the text of
// one JSON value as it was written; encoding writes it back unchanged. An
// absent message (never set) encodes as null.
#pragma once

#include "reflect/type.h"

#include <string>
#include <string_view>

namespace json {

class RawMessage {
 public:
  RawMessage() = default;
  explicit RawMessage(std::string text) : text_(std::move(text)), present_(true) {}

  bool present() const noexcept { return present_; }
  const std::string& text() const noexcept { return text_; }
  std::string_view view() const noexcept { return text_; }
  void Set(std::string_view text) {
    text_.assign(text);
    present_ = true;
  }
  void Clear() noexcept {
    text_.clear();
    present_ = false;
  }
  bool operator==(const RawMessage&) const = default;

 private:
  std::string text_;
  bool present_ = false;
};

}  // namespace json

namespace reflect {
// Described as a list of bytes named RawMessage; the codec treats it by
// identity, never element by element.
template <>
struct Describe<json::RawMessage> {
  static std::string Name() { return "RawMessage"; }
  static const TypeDesc* Get();
};
}  // namespace reflect
