/*
 * Builds the shared codec configuration for documents. An extension wraps the decoders of text,
 * float64 and struct fields so that a JSON value of another kind is skipped, while null and
 * invalid input still reach the wrapped decoder. The configuration is created on first use and
 * never freed.
 */
#include "aws/jsondoc.h"

namespace aws {

namespace {

class SkipOtherKinds final : public json::Extension {
 public:
  json::DecoderPtr DecorateDecoder(const reflect::TypeDesc* t, json::DecoderPtr dec) const override {
    json::ValueType want;
    switch (t->kind()) {
      case reflect::Kind::kString: want = json::ValueType::kString; break;
      case reflect::Kind::kFloat64: want = json::ValueType::kNumber; break;
      case reflect::Kind::kStruct: want = json::ValueType::kObject; break;
      default: return dec;
    }
    return json::DecoderFunc([dec, want](void* p, json::Reader& r) {
      json::ValueType next = r.WhatIsNext();
      if (next != want && next != json::ValueType::kNil && next != json::ValueType::kInvalid) {
        r.Skip();
        return;
      }
      dec->Decode(p, r);
    });
  }
};

}  // namespace

const json::Config& DocumentJson() {
  static const json::Config* cfg = new json::Config(json::Options{
      .escape_html = true, .sort_map_keys = true, .extensions = {std::make_shared<SkipOtherKinds>()}});
  return *cfg;
}

}  // namespace aws
