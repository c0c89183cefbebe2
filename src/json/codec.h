// The JSON codec: frozen configurations that encode and decode any described
// type (reflect::TypeOf<T>()), driven by the record descriptors and their
// "json" annotations, and open to extensions.
//
//   json::Config cfg({.escape_html = true, .sort_map_keys = true});
//   Event ev;
//   if (auto err = cfg.Unmarshal(line, &ev)) ...
//   base::ErrorOr<std::string> text = cfg.Marshal(ev);
//
// For each type a configuration builds an encoder and a decoder once, on
// first use, and caches them; building runs the extensions' hooks. Built
// codecs are immutable, so a configuration may be used by any number of
// threads at once.
//
// Records. A field is written under its "json" name (the field's own name
// when the annotation has none or an empty one); json:"-" leaves it out;
// the option "omitempty" leaves it out when its encoder reports it empty.
// The fields of an embedded record (without a "json" name of its own) are
// merged into the outer record, through references too; when two fields end
// up with one name the shallower wins, then the one named by its
// annotation, otherwise neither is used. Members that name no field are
// skipped when decoding.
#pragma once

#include "base/error.h"
#include "json/raw.h"
#include "json/reader.h"
#include "json/timestamp.h"
#include "json/writer.h"
#include "reflect/type.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace json {

// Writes values of one type; `ptr` is the value's address.
class ValEncoder {
 public:
  virtual ~ValEncoder();
  virtual void Encode(const void* ptr, Writer& w) const = 0;
  // Whether a field holding this value counts as empty (for "omitempty").
  virtual bool IsEmpty(const void* ptr) const = 0;
};

// Reads values of one type into `ptr`; failures go to the reader's error.
class ValDecoder {
 public:
  virtual ~ValDecoder();
  virtual void Decode(void* ptr, Reader& r) const = 0;
};

using EncoderPtr = std::shared_ptr<const ValEncoder>;
using DecoderPtr = std::shared_ptr<const ValDecoder>;

// Plain functions as an encoder (empty when `is_empty` says so; never empty
// without it) or a decoder.
EncoderPtr EncoderFunc(std::function<void(const void*, Writer&)> encode,
                       std::function<bool(const void*)> is_empty = nullptr);
DecoderPtr DecoderFunc(std::function<void(void*, Reader&)> decode);

// One field of a record as the codec will read and write it.
struct Binding {
  reflect::FieldDesc field;             // its annotation decides "omitempty"
  std::vector<std::string> from_names;  // accepted when decoding
  std::vector<std::string> to_names;    // written when encoding (first used)
  EncoderPtr encoder;
  DecoderPtr decoder;

  // Set by the codec: the way from the record's address to the field, each
  // step an offset followed, when `ref` is set, by that reference.
  struct Step {
    size_t offset = 0;
    const reflect::TypeDesc* ref = nullptr;
  };
  std::vector<Step> steps;
  int depth = 0;        // levels of embedding
  bool named = false;   // the name comes from the annotation
};

// The bindings of one record type, embedded records already merged in.
struct StructDescriptor {
  const reflect::TypeDesc* type = nullptr;
  std::vector<Binding> fields;

  Binding* FieldByName(std::string_view name);
};

// Hooks into the building of codecs. Every hook is neutral by default.
class Extension {
 public:
  virtual ~Extension();
  // Rewrites a record's bindings before its codec is built.
  virtual void UpdateStructDescriptor(StructDescriptor& desc) const;
  // Supplies the codec of a type (first extension to answer wins).
  virtual EncoderPtr CreateEncoder(const reflect::TypeDesc* t) const;
  virtual DecoderPtr CreateDecoder(const reflect::TypeDesc* t) const;
  // Wraps the codec built for a type, whoever built it.
  virtual EncoderPtr DecorateEncoder(const reflect::TypeDesc* t, EncoderPtr enc) const;
  virtual DecoderPtr DecorateDecoder(const reflect::TypeDesc* t, DecoderPtr dec) const;
};

// Process-wide tables, filled at start-up, consulted by every configuration
// (after the extensions' creation hooks). A reference to a type found here
// is handled as an optional value of that type.
void RegisterTypeEncoder(const reflect::TypeDesc* t, EncoderPtr enc);
void RegisterTypeDecoder(const reflect::TypeDesc* t, DecoderPtr dec);
// Extensions applied by every configuration, before its own.
void RegisterExtension(std::shared_ptr<const Extension> ext);

struct Options {
  bool escape_html = false;     // <, >, &, U+2028, U+2029 escaped; bad UTF-8 → U+FFFD
  bool sort_map_keys = false;   // map members in ascending key order
  bool case_sensitive = false;  // member names must match field names exactly
  int indent = 0;               // spaces per level; 0: one line, no blanks
  std::vector<std::shared_ptr<const Extension>> extensions;
};

class Config {
 public:
  explicit Config(Options opts);
  ~Config();
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  const Options& options() const noexcept { return opts_; }

  // The codecs of a type (built on first use). Never null: a type the codec
  // cannot handle gets codecs that fail with "unsupported type".
  const ValEncoder* EncoderOf(const reflect::TypeDesc* t) const;
  const ValDecoder* DecoderOf(const reflect::TypeDesc* t) const;
  EncoderPtr SharedEncoderOf(const reflect::TypeDesc* t) const;
  DecoderPtr SharedDecoderOf(const reflect::TypeDesc* t) const;

  // The bindings the codec uses for a record type (after the extensions).
  const StructDescriptor& DescribeStruct(const reflect::TypeDesc* t) const;

  // One whole document: the value, then nothing but white space.
  base::Error Unmarshal(std::string_view text, const reflect::TypeDesc* t, void* v) const;
  template <class T>
  base::Error Unmarshal(std::string_view text, T* v) const {
    return Unmarshal(text, reflect::TypeOf<T>(), v);
  }
  base::Error Marshal(const reflect::TypeDesc* t, const void* v, std::string& out) const;
  template <class T>
  base::ErrorOr<std::string> Marshal(const T& v) const {
    std::string out;
    if (auto err = Marshal(reflect::TypeOf<T>(), &v, out)) return err;
    return out;
  }

  struct Cache;

 private:
  EncoderPtr BuildEncoder(const reflect::TypeDesc* t) const;
  DecoderPtr BuildDecoder(const reflect::TypeDesc* t) const;
  std::vector<std::shared_ptr<const Extension>> AllExtensions() const;

  Options opts_;
  std::unique_ptr<Cache> cache_;
};

// HTML-safe escaping, map keys in map order, member names matched without
// regard to case.
const Config& Default();
// The behaviour of a standard JSON library: fields in order, map keys
// sorted, HTML-safe escaping, member names matched without regard to case,
// unknown members ignored.
const Config& Standard();

// Reads one value of T with the reader's configuration.
template <class T>
void ReadVal(Reader& r, T* v) {
  r.config().DecoderOf(reflect::TypeOf<T>())->Decode(v, r);
}
// Writes one value of T with the writer's configuration.
template <class T>
void WriteVal(Writer& w, const T& v) {
  w.config().EncoderOf(reflect::TypeOf<T>())->Encode(&v, w);
}

}  // namespace json
