/*
 * Builds JSON encoders and decoders from reflected type descriptors and caches them per Config.
 * Marshal and Unmarshal call EncoderOf or DecoderOf, which first read a lock-free pointer table.
 * On a miss they fall back to SharedEncoderOf or SharedDecoderOf, which build under a recursive
 * mutex in a fixed order: extensions first, then process-wide registrations, then the built-in
 * codecs chosen by kind. Records go through DescribeStruct, which flattens embedded members into
 * Bindings, and then through Dominant, which settles name clashes before StructEncoder or
 * StructDecoder is assembled. A type being built is marked in progress, so nested requests for it
 * receive a LazyCodec that resolves at use; composite codecs share ownership of their child
 * codecs, and the cache keeps them alive for the Config's lifetime.
 */
#include "json/codec.h"

#include "reflect/tag.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_set>

namespace json {

ValEncoder::~ValEncoder() = default;
ValDecoder::~ValDecoder() = default;
Extension::~Extension() = default;
// The default hooks change nothing, create no codec and pass decorated codecs through unchanged,
// so an extension only overrides the hooks it needs.
void Extension::UpdateStructDescriptor(StructDescriptor&) const {}
EncoderPtr Extension::CreateEncoder(const reflect::TypeDesc*) const { return nullptr; }
DecoderPtr Extension::CreateDecoder(const reflect::TypeDesc*) const { return nullptr; }
EncoderPtr Extension::DecorateEncoder(const reflect::TypeDesc*, EncoderPtr enc) const { return enc; }
DecoderPtr Extension::DecorateDecoder(const reflect::TypeDesc*, DecoderPtr dec) const { return dec; }

// Linear scan on field.name, the member's own name rather than its JSON name; returns the first
// match, or null when nothing matches.
Binding* StructDescriptor::FieldByName(std::string_view name) {
  for (auto& b : fields) {
    if (b.field.name == name) return &b;
  }
  return nullptr;
}

namespace {

using reflect::Kind;
using reflect::TypeDesc;

// ---------------------------------------------------------------------------
// Process-wide tables

struct Globals {
  // Guards all three containers below; every registration and every lookup takes it.
  std::mutex mu;
  std::unordered_map<const TypeDesc*, EncoderPtr> encoders;
  std::unordered_map<const TypeDesc*, DecoderPtr> decoders;
  std::vector<std::shared_ptr<const Extension>> extensions;
};

// Created on first use and never deleted, so the tables stay usable from other static destructors.
Globals& G() {
  static Globals* g = new Globals();
  return *g;
}

// Returns a shared copy of the registered encoder, or null when the type has no registration.
EncoderPtr GlobalEncoder(const TypeDesc* t) {
  std::lock_guard<std::mutex> lock(G().mu);
  auto it = G().encoders.find(t);
  return it == G().encoders.end() ? nullptr : it->second;
}

DecoderPtr GlobalDecoder(const TypeDesc* t) {
  std::lock_guard<std::mutex> lock(G().mu);
  auto it = G().decoders.find(t);
  return it == G().decoders.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Function adaptors

class FuncEncoder final : public ValEncoder {
 public:
  FuncEncoder(std::function<void(const void*, Writer&)> e, std::function<bool(const void*)> empty)
      : encode_(std::move(e)), empty_(std::move(empty)) {}
  void Encode(const void* p, Writer& w) const override { encode_(p, w); }
  // Without an emptiness function a value never counts as empty, so omitempty never drops it.
  bool IsEmpty(const void* p) const override { return empty_ ? empty_(p) : false; }

 private:
  std::function<void(const void*, Writer&)> encode_;
  std::function<bool(const void*)> empty_;
};

class FuncDecoder final : public ValDecoder {
 public:
  explicit FuncDecoder(std::function<void(void*, Reader&)> d) : decode_(std::move(d)) {}
  void Decode(void* p, Reader& r) const override { decode_(p, r); }

 private:
  std::function<void(void*, Reader&)> decode_;
};

// ---------------------------------------------------------------------------
// Scalars

class BoolCodec final : public ValEncoder, public ValDecoder {
 public:
  void Encode(const void* p, Writer& w) const override { w.WriteBool(*static_cast<const bool*>(p)); }
  // Only false counts as empty for omitempty.
  bool IsEmpty(const void* p) const override { return !*static_cast<const bool*>(p); }
  void Decode(void* p, Reader& r) const override {
    // A JSON null leaves the target bool unchanged.
    if (r.ReadNil()) return;
    *static_cast<bool*>(p) = r.ReadBool();
  }
};

// One codec per integer width, picked by BuildEncoder and BuildDecoder from the descriptor's kind.
template <class T>
class IntCodec final : public ValEncoder, public ValDecoder {
 public:
  // Signed widths are widened to int64 and unsigned widths to uint64, so every width shares two
  // writer calls.
  void Encode(const void* p, Writer& w) const override {
    if constexpr (std::is_signed_v<T>) {
      w.WriteInt64(*static_cast<const T*>(p));
    } else {
      w.WriteUint64(*static_cast<const T*>(p));
    }
  }
  bool IsEmpty(const void* p) const override { return *static_cast<const T*>(p) == 0; }
  void Decode(void* p, Reader& r) const override {
    if (r.ReadNil()) return;
    T v;
    // Each width has its own reader call; the chain resolves at compile time, with uint64 as the
    // final case.
    if constexpr (std::is_same_v<T, int8_t>) v = r.ReadInt8();
    else if constexpr (std::is_same_v<T, int16_t>) v = r.ReadInt16();
    else if constexpr (std::is_same_v<T, int32_t>) v = r.ReadInt32();
    else if constexpr (std::is_same_v<T, int64_t>) v = r.ReadInt64();
    else if constexpr (std::is_same_v<T, uint8_t>) v = r.ReadUint8();
    else if constexpr (std::is_same_v<T, uint16_t>) v = r.ReadUint16();
    else if constexpr (std::is_same_v<T, uint32_t>) v = r.ReadUint32();
    else v = r.ReadUint64();
    // The target is written only when the read succeeded, so a failed decode keeps the previous
    // value.
    if (!r.HasError()) *static_cast<T*>(p) = v;
  }
};

template <class T>
class FloatCodec final : public ValEncoder, public ValDecoder {
 public:
  void Encode(const void* p, Writer& w) const override {
    // float takes the 32-bit writer; any other T takes the 64-bit one.
    if constexpr (sizeof(T) == 4) {
      w.WriteFloat32(*static_cast<const T*>(p));
    } else {
      w.WriteFloat64(*static_cast<const T*>(p));
    }
  }
  // Both +0 and -0 compare equal to 0 and count as empty; NaN never does.
  bool IsEmpty(const void* p) const override { return *static_cast<const T*>(p) == 0; }
  void Decode(void* p, Reader& r) const override {
    if (r.ReadNil()) return;
    T v = sizeof(T) == 4 ? r.ReadFloat32() : r.ReadFloat64();
    if (!r.HasError()) *static_cast<T*>(p) = v;
  }
};

class StringCodec final : public ValEncoder, public ValDecoder {
 public:
  void Encode(const void* p, Writer& w) const override { w.WriteString(*static_cast<const std::string*>(p)); }
  bool IsEmpty(const void* p) const override { return static_cast<const std::string*>(p)->empty(); }
  void Decode(void* p, Reader& r) const override {
    // A leading quote means a string body follows; any other token is handled below.
    char c = r.NextToken();
    if (c == '"') {
      std::string_view s = r.ReadStringBody();
      if (!r.HasError()) static_cast<std::string*>(p)->assign(s);
      return;
    }
    // A token of 0 is not pushed back; any other token is returned so ReadNil can see it.
    if (c != 0) r.Unread();
    // A JSON null leaves the target string unchanged.
    if (r.ReadNil()) return;
    r.ReadStringView();  // records the error
  }
};

class TimestampCodec final : public ValEncoder, public ValDecoder {
 public:
  void Encode(const void* p, Writer& w) const override {
    const auto& ts = *static_cast<const Timestamp*>(p);
    int64_t year = ts.ToCivil().year;
    // Years outside 0..9999 cannot be written in four RFC3339 digits, so encoding stops with an
    // error and nothing is written.
    if (year < 0 || year > 9999) {
      w.SetError(base::Error("Time.MarshalJSON: year outside of range [0,9999]"));
      return;
    }
    // Reserves room for the longest RFC3339 text plus two quotes and writes straight into the
    // writer's buffer.
    char* out = w.Reserve(Timestamp::kMaxRFC3339 + 2);
    out[0] = '"';
    // PutRFC3339 writes after the opening quote and returns its length n; the closing quote goes
    // at n+1 and n+2 bytes are committed. For example, n = 20 commits 22 bytes.
    size_t n = ts.PutRFC3339(out + 1, true);
    out[n + 1] = '"';
    w.Commit(n + 2);
  }
  bool IsEmpty(const void* p) const override { return static_cast<const Timestamp*>(p)->IsZero(); }
  void Decode(void* p, Reader& r) const override {
    if (r.ReadNil()) return;
    // A value of another type is skipped first, so the reader sits past it when the error is
    // reported.
    if (r.WhatIsNext() != ValueType::kString) {
      r.Skip();
      r.ReportError("DecodeTime", "expects a string");
      return;
    }
    std::string_view s = r.ReadStringView();
    if (r.HasError()) return;
    auto ts = Timestamp::ParseRFC3339(s);
    if (!ts.ok()) {
      r.ReportError("DecodeTime", ts.error().message());
      return;
    }
    *static_cast<Timestamp*>(p) = *ts;
  }
};

class RawCodec final : public ValEncoder, public ValDecoder {
 public:
  void Encode(const void* p, Writer& w) const override {
    const auto& m = *static_cast<const RawMessage*>(p);
    // An absent or empty message is written as null, because emitting zero bytes would leave an
    // invalid JSON value.
    if (!m.present() || m.text().empty()) {
      w.WriteNil();
    } else {
      w.WriteRaw(m.text());
    }
  }
  bool IsEmpty(const void* p) const override {
    const auto& m = *static_cast<const RawMessage*>(p);
    return !m.present() || m.text().empty();
  }
  void Decode(void* p, Reader& r) const override {
    // Whatever value comes next is kept verbatim, including any nested objects or arrays.
    std::string_view raw = r.SkipAndReturnBytes();
    if (!r.HasError()) static_cast<RawMessage*>(p)->Set(raw);
  }
};

class UnsupportedCodec final : public ValEncoder, public ValDecoder {
 public:
  // A null descriptor is named "<nil>" in messages.
  explicit UnsupportedCodec(const TypeDesc* t) : name_(t ? t->name() : "<nil>") {}
  void Encode(const void*, Writer& w) const override {
    w.SetError(base::Errorf("unsupported type: {}", name_));
  }
  // Never empty, so omitempty cannot hide the field; Encode still runs and sets the error.
  bool IsEmpty(const void*) const override { return false; }
  void Decode(void*, Reader& r) const override {
    // The value is skipped before the error is reported, so the reader position stays in step with
    // the input.
    r.Skip();
    r.ReportError("Decode", fmt::format("unsupported type: {}", name_));
  }

 private:
  std::string name_;
};

// ---------------------------------------------------------------------------
// References, lists, arrays, maps

class OptionalCodec final : public ValEncoder, public ValDecoder {
 public:
  // Used one way per instance: BuildEncoder passes a null decoder and BuildDecoder a null encoder.
  OptionalCodec(const TypeDesc* t, EncoderPtr enc, DecoderPtr dec)
      : ops_(t->ops()), enc_(std::move(enc)), dec_(std::move(dec)) {}
  void Encode(const void* p, Writer& w) const override {
    const void* v = ops_->deref(p);
    if (v == nullptr) {
      w.WriteNil();
    } else {
      enc_->Encode(v, w);
    }
  }
  // Only a null reference counts as empty.
  bool IsEmpty(const void* p) const override { return ops_->deref(p) == nullptr; }
  void Decode(void* p, Reader& r) const override {
    // A JSON null resets the reference instead of decoding into it.
    if (r.ReadNil()) {
      ops_->reset(p);
      return;
    }
    // ensure gives the pointee to decode into; the element decoder then fills it.
    dec_->Decode(ops_->ensure(p), r);
  }

 private:
  const reflect::TypeOps* ops_;
  EncoderPtr enc_;
  DecoderPtr dec_;
};

class SliceCodec final : public ValEncoder, public ValDecoder {
 public:
  SliceCodec(const TypeDesc* t, EncoderPtr enc, DecoderPtr dec)
      : ops_(t->ops()), elem_size_(t->Elem()->Size()), enc_(std::move(enc)), dec_(std::move(dec)) {}
  void Encode(const void* p, Writer& w) const override {
    size_t n = ops_->len(p);
    const char* data = static_cast<const char*>(ops_->data(p));
    // With indentation the writer's pretty-printing helpers lay out the elements; otherwise
    // brackets and commas are written directly.
    if (w.indent_step() > 0) {
      w.WriteArrayStart();
      for (size_t i = 0; i < n; ++i) {
        w.WriteArrayElem();
        enc_->Encode(data + i * elem_size_, w);
      }
      w.WriteArrayEnd();
      return;
    }
    w.WriteByte('[');
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) w.WriteByte(',');
      enc_->Encode(data + i * elem_size_, w);
    }
    w.WriteByte(']');
  }
  bool IsEmpty(const void* p) const override { return ops_->len(p) == 0; }
  void Decode(void* p, Reader& r) const override {
    // When no array starts and no error was recorded, the slice is cleared.
    if (!r.ReadArrayStart()) {
      if (!r.HasError()) ops_->clear(p);
      return;
    }
    // The slice is cleared before appending, so decoded elements replace the old contents rather
    // than extend them.
    ops_->clear(p);
    bool first = true;
    while (r.ReadArrayNext(first)) {
      first = false;
      dec_->Decode(ops_->append(p), r);
      // Stops at the first element error, leaving the elements appended so far.
      if (r.HasError()) return;
    }
  }

 private:
  const reflect::TypeOps* ops_;
  size_t elem_size_;
  EncoderPtr enc_;
  DecoderPtr dec_;
};

// Handles fixed-length arrays stored inline; n_ comes from the descriptor.
class ArrayCodec final : public ValEncoder, public ValDecoder {
 public:
  ArrayCodec(const TypeDesc* t, EncoderPtr enc, DecoderPtr dec)
      : n_(t->Len()), elem_(t->Elem()), elem_size_(elem_->Size()), enc_(std::move(enc)), dec_(std::move(dec)) {}
  void Encode(const void* p, Writer& w) const override {
    const char* data = static_cast<const char*>(p);
    w.WriteArrayStart();
    for (size_t i = 0; i < n_; ++i) {
      w.WriteArrayElem();
      enc_->Encode(data + i * elem_size_, w);
    }
    w.WriteArrayEnd();
  }
  // Only a zero-length array counts as empty, whatever its elements hold.
  bool IsEmpty(const void*) const override { return n_ == 0; }
  void Decode(void* p, Reader& r) const override {
    char* data = static_cast<char*>(p);
    // Input that is not an array leaves the current contents untouched.
    if (!r.ReadArrayStart()) return;
    size_t i = 0;
    bool first = true;
    while (r.ReadArrayNext(first)) {
      first = false;
      // Excess input elements are skipped and missing ones reset. With n_ = 3, the input [1,2]
      // resets index 2 and the input [1,2,3,4] skips the 4.
      if (i < n_) {
        dec_->Decode(data + i * elem_size_, r);
      } else {
        r.Skip();
      }
      if (r.HasError()) return;
      ++i;
    }
    for (; i < n_; ++i) elem_->ops()->reset(data + i * elem_size_);
  }

 private:
  size_t n_;
  const TypeDesc* elem_;
  size_t elem_size_;
  EncoderPtr enc_;
  DecoderPtr dec_;
};

class MapCodec final : public ValEncoder, public ValDecoder {
 public:
  MapCodec(const TypeDesc* t, EncoderPtr enc, DecoderPtr dec, bool sort)
      : ops_(t->ops()), enc_(std::move(enc)), dec_(std::move(dec)), sort_(sort && !t->ops()->map_sorted) {}
  void Encode(const void* p, Writer& w) const override {
    // map_each takes a plain callback plus a context pointer, so the lambdas are captureless and
    // reach their state through Ctx.
    struct Ctx {
      const MapCodec* self;
      Writer* w;
      std::vector<std::pair<const std::string*, const void*>>* entries;
    };
    w.WriteObjectStart();
    if (sort_) {
      // Pointers to keys and values are collected, then sorted bytewise by std::string comparison
      // before anything is written.
      std::vector<std::pair<const std::string*, const void*>> entries;
      entries.reserve(ops_->map_len(p));
      Ctx ctx{this, &w, &entries};
      ops_->map_each(p, &ctx, [](void* c, const std::string& k, const void* v) {
        static_cast<Ctx*>(c)->entries->emplace_back(&k, v);
      });
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
      for (const auto& [k, v] : entries) {
        w.WriteObjectField(*k);
        enc_->Encode(v, w);
      }
    } else {
      // Unsorted output follows whatever order map_each yields.
      Ctx ctx{this, &w, nullptr};
      ops_->map_each(p, &ctx, [](void* c, const std::string& k, const void* v) {
        auto* cx = static_cast<Ctx*>(c);
        cx->w->WriteObjectField(k);
        cx->self->enc_->Encode(v, *cx->w);
      });
    }
    w.WriteObjectEnd();
  }
  bool IsEmpty(const void* p) const override { return ops_->map_len(p) == 0; }
  void Decode(void* p, Reader& r) const override {
    // The string passed here is the label used if the reader reports an error.
    if (!r.ReadObjectStart("ReadMap")) {
      if (!r.HasError()) ops_->clear(p);
      return;
    }
    std::string_view key;
    bool first = true;
    while (r.ReadObjectKey(key, first)) {
      first = false;
      // map_slot yields the value slot for the key, and the element decoder writes into it.
      dec_->Decode(ops_->map_slot(p, key), r);
      if (r.HasError()) return;
    }
  }

 private:
  const reflect::TypeOps* ops_;
  EncoderPtr enc_;
  DecoderPtr dec_;
  bool sort_;
};

// Stands for a codec still being built (recursive types); looks the real
// one up when used.
class LazyCodec final : public ValEncoder, public ValDecoder {
 public:
  // Holds only the Config and descriptor, so the Config must outlive this codec.
  LazyCodec(const Config* cfg, const TypeDesc* t) : cfg_(cfg), t_(t) {}
  // Resolves through the Config on every call; once the real codec is cached, the lookup takes the
  // lock-free path.
  void Encode(const void* p, Writer& w) const override { cfg_->EncoderOf(t_)->Encode(p, w); }
  bool IsEmpty(const void* p) const override { return cfg_->EncoderOf(t_)->IsEmpty(p); }
  void Decode(void* p, Reader& r) const override {
    // The depth counter bounds nesting through recursive types; when IncrementDepth refuses,
    // nothing is decoded. DecrementDepth pairs with a successful increment.
    if (!r.IncrementDepth("Decode")) return;
    cfg_->DecoderOf(t_)->Decode(p, r);
    r.DecrementDepth();
  }

 private:
  const Config* cfg_;
  const TypeDesc* t_;
};

// ---------------------------------------------------------------------------
// Records

struct FieldAccess {
  size_t offset = 0;                // used alone when `steps` is empty
  std::vector<Binding::Step> steps;  // embedded references on the way

  // Returns null when any embedded reference on the way is null; StructEncoder then leaves the
  // field out.
  const void* ForRead(const void* base) const {
    const char* p = static_cast<const char*>(base);
    if (steps.empty()) return p + offset;
    for (const auto& s : steps) {
      p += s.offset;
      if (s.ref) {
        p = static_cast<const char*>(s.ref->ops()->deref(p));
        if (p == nullptr) return nullptr;
      }
    }
    return p;
  }
  // Each reference step goes through ensure instead of deref, so the path is not cut short at a
  // null reference the way ForRead's is.
  void* ForWrite(void* base) const {
    char* p = static_cast<char*>(base);
    if (steps.empty()) return p + offset;
    for (const auto& s : steps) {
      p += s.offset;
      if (s.ref) p = static_cast<char*>(s.ref->ops()->ensure(p));
    }
    return p;
  }
  // Merges runs of plain offsets. For example, steps {8,-},{16,ptr},{4,-} become {24,ptr},{4,-},
  // while {8,-},{4,-} become offset 12 with no steps.
  static FieldAccess From(const std::vector<Binding::Step>& steps) {
    FieldAccess a;
    // Merge offsets not separated by a reference.
    std::vector<Binding::Step> merged;
    size_t pending = 0;
    for (const auto& s : steps) {
      pending += s.offset;
      if (s.ref) {
        merged.push_back({pending, s.ref});
        pending = 0;
      }
    }
    if (merged.empty()) {
      a.offset = pending;
    } else {
      merged.push_back({pending, nullptr});
      a.steps = std::move(merged);
    }
    return a;
  }
};

class StructEncoder final : public ValEncoder {
 public:
  // One output member: its JSON name, the pre-escaped prefix, the encoder, the omitempty flag and
  // the path to the value.
  struct Field {
    std::string name;
    std::string prefix;  // ,"name":
    const ValEncoder* enc;
    bool omitempty;
    FieldAccess access;
  };
  // keep holds shared ownership of the encoders that each Field references only by raw pointer.
  StructEncoder(std::vector<Field> fields, std::vector<EncoderPtr> keep)
      : fields_(std::move(fields)), keep_(std::move(keep)) {}

  void Encode(const void* p, Writer& w) const override {
    if (w.indent_step() > 0) {
      w.WriteObjectStart();
      for (const auto& f : fields_) {
        const void* v = f.access.ForRead(p);
        // Members behind a null embedded reference, and empty omitempty members, are left out.
        if (v == nullptr || (f.omitempty && f.enc->IsEmpty(v))) continue;
        w.WriteObjectField(f.name);
        f.enc->Encode(v, w);
      }
      w.WriteObjectEnd();
      return;
    }
    w.WriteByte('{');
    size_t skip = 1;  // no comma before the first member
    for (const auto& f : fields_) {
      const void* v = f.access.ForRead(p);
      if (v == nullptr || (f.omitempty && f.enc->IsEmpty(v))) continue;
      // The first member written drops the prefix's comma. For example, if a is omitted and b
      // comes next, `,"b":` is written as `"b":`.
      w.WriteRaw(std::string_view(f.prefix).substr(skip));
      skip = 0;
      f.enc->Encode(v, w);
    }
    w.WriteByte('}');
  }
  // A record never counts as empty, so omitempty never drops it.
  bool IsEmpty(const void*) const override { return false; }

 private:
  std::vector<Field> fields_;
  std::vector<EncoderPtr> keep_;
};

// Each byte is xored in and then multiplied, with 64-bit wraparound; Insert and Lookup both use
// it, so slot positions agree.
inline uint64_t HashName(std::string_view s) noexcept {
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// Folds ASCII A..Z only; every other byte is unchanged.
inline char Lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Matches input keys to record members through open-addressed index tables: an exact table, plus a
// lower-cased table when matching ignores case.
class StructDecoder final : public ValDecoder {
 public:
  struct Field {
    std::string name;    // the member name matched exactly
    std::string folded;  // lower-cased, for case-insensitive matching
    std::string label;   // for error paths
    const ValDecoder* dec;
    FieldAccess access;
  };
  StructDecoder(std::vector<Field> fields, std::vector<DecoderPtr> keep, bool case_sensitive)
      : fields_(std::move(fields)), keep_(std::move(keep)), fold_(!case_sensitive) {
    // The capacity is a power of two, at least 8 and at least twice the field count, so the tables
    // stay at most half full. With 5 fields, 8 < 10, so the capacity becomes 16 and the mask 15.
    size_t cap = 8;
    while (cap < fields_.size() * 2) cap <<= 1;
    mask_ = cap - 1;
    exact_.assign(cap, -1);
    if (fold_) folded_.assign(cap, -1);
    for (size_t i = 0; i < fields_.size(); ++i) {
      Insert(exact_, fields_[i].name, static_cast<int>(i), false);
      if (fold_) Insert(folded_, fields_[i].folded, static_cast<int>(i), true);
    }
  }

  void Decode(void* p, Reader& r) const override {
    if (!r.ReadObjectStart()) return;
    std::string_view key;
    bool first = true;
    // guess is the field after the last match, so keys arriving in declaration order are found
    // without hashing.
    size_t guess = 0;
    const size_t n = fields_.size();
    while (r.ReadObjectKey(key, first)) {
      first = false;
      const Field* f = nullptr;
      if (guess < n && fields_[guess].name == key) {
        f = &fields_[guess];
      } else {
        int i = Find(key);
        if (i >= 0) f = &fields_[i];
      }
      // Unknown keys are skipped, keeping the reader in step with the input.
      if (f == nullptr) {
        r.Skip();
        if (r.HasError()) return;
        continue;
      }
      guess = static_cast<size_t>(f - fields_.data()) + 1;
      f->dec->Decode(f->access.ForWrite(p), r);
      if (r.HasError()) {
        // The member's label is added to the error path so the error names where it happened.
        r.PrefixErrorPath(f->label);
        return;
      }
    }
  }

 private:
  // Linear probing; the half-full bound guarantees an empty slot is reached.
  void Insert(std::vector<int>& table, const std::string& name, int idx, bool folded) {
    size_t i = HashName(name) & mask_;
    while (table[i] >= 0) {
      const Field& other = fields_[table[i]];
      if ((folded ? other.folded : other.name) == name) return;  // first field keeps the name
      i = (i + 1) & mask_;
    }
    table[i] = idx;
  }
  // Returns the field index, or -1 once an empty slot ends the probe.
  int Lookup(const std::vector<int>& table, std::string_view key, bool folded) const {
    size_t i = HashName(key) & mask_;
    while (table[i] >= 0) {
      const Field& f = fields_[table[i]];
      if ((folded ? f.folded : f.name) == key) return table[i];
      i = (i + 1) & mask_;
    }
    return -1;
  }
  // Exact match first; the folded lookup runs only when matching ignores case.
  int Find(std::string_view key) const {
    int i = Lookup(exact_, key, false);
    if (i >= 0 || !fold_) return i;
    // Keys of up to 64 bytes are folded in a stack buffer; longer keys use a heap string.
    char small[64];
    std::string big;
    char* out = small;
    if (key.size() > sizeof small) {
      big.resize(key.size());
      out = big.data();
    }
    for (size_t k = 0; k < key.size(); ++k) out[k] = Lower(key[k]);
    return Lookup(folded_, std::string_view(out, key.size()), true);
  }

  std::vector<Field> fields_;
  std::vector<DecoderPtr> keep_;
  bool fold_;
  size_t mask_ = 0;
  std::vector<int> exact_;
  std::vector<int> folded_;
};

// Records that have their own codecs; they are not flattened when embedded.
bool IsSpecialRecord(const TypeDesc* t) {
  return t == reflect::TypeOf<Timestamp>() || t == reflect::TypeOf<RawMessage>();
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// Keeps, for each name, the binding Go's rules pick: the shallowest, then
// the one named by its annotation; a tie drops the name altogether.
template <class NamesOf>
std::vector<int> Dominant(const std::vector<Binding>& bindings, NamesOf names_of,
                          std::vector<std::string>& chosen_names) {
  // by_name lists, for each name, its binding indices without duplicates; order keeps the names'
  // first appearance.
  std::unordered_map<std::string, std::vector<int>> by_name;
  std::vector<std::string> order;
  for (size_t i = 0; i < bindings.size(); ++i) {
    for (const auto& n : names_of(bindings[i])) {
      auto [it, fresh] = by_name.try_emplace(n);
      if (fresh) order.push_back(n);
      if (std::find(it->second.begin(), it->second.end(), static_cast<int>(i)) == it->second.end()) {
        it->second.push_back(static_cast<int>(i));
      }
    }
  }
  // Pairs are later sorted by binding index with a stable sort, so a binding carrying several
  // names keeps them in their original order.
  std::vector<std::pair<int, std::string>> picked;  // binding index, name
  for (const auto& n : order) {
    const auto& idx = by_name[n];
    // A sentinel above any real depth.
    int best_depth = 1 << 30;
    for (int i : idx) best_depth = std::min(best_depth, bindings[i].depth);
    std::vector<int> top;
    for (int i : idx) {
      if (bindings[i].depth == best_depth) top.push_back(i);
    }
    // On a depth tie only annotated bindings remain, and a single survivor wins. Two unannotated
    // depth-1 "ID" fields leave none, so the name is dropped.
    if (top.size() > 1) {
      std::vector<int> named;
      for (int i : top) {
        if (bindings[i].named) named.push_back(i);
      }
      top = named;
    }
    if (top.size() == 1) picked.emplace_back(top[0], n);
  }
  // Keep field order.
  std::stable_sort(picked.begin(), picked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> out;
  chosen_names.clear();
  for (auto& [i, n] : picked) {
    out.push_back(i);
    chosen_names.push_back(std::move(n));
  }
  return out;
}

}  // namespace

// Wraps plain functions as an encoder; is_empty may be left empty.
EncoderPtr EncoderFunc(std::function<void(const void*, Writer&)> encode,
                       std::function<bool(const void*)> is_empty) {
  return std::make_shared<FuncEncoder>(std::move(encode), std::move(is_empty));
}

DecoderPtr DecoderFunc(std::function<void(void*, Reader&)> decode) {
  return std::make_shared<FuncDecoder>(std::move(decode));
}

// A later registration replaces an earlier one; a Config that has already cached a codec for the
// type keeps it, because its cache is consulted first.
void RegisterTypeEncoder(const reflect::TypeDesc* t, EncoderPtr enc) {
  std::lock_guard<std::mutex> lock(G().mu);
  G().encoders[t] = std::move(enc);
}

void RegisterTypeDecoder(const reflect::TypeDesc* t, DecoderPtr dec) {
  std::lock_guard<std::mutex> lock(G().mu);
  G().decoders[t] = std::move(dec);
}

// Global extensions come before any Config's own extensions in AllExtensions.
void RegisterExtension(std::shared_ptr<const Extension> ext) {
  std::lock_guard<std::mutex> lock(G().mu);
  G().extensions.push_back(std::move(ext));
}

// ---------------------------------------------------------------------------
// Per-configuration cache: lock-free lookups, building under a lock.

namespace {

// A pointer-to-pointer hash table: readers need no lock, and a single writer publishes new tables.
class PtrTable {
 public:
  // Starts with 16 slots, all empty.
  PtrTable() { Publish(16); }
  ~PtrTable() = default;

  // The probe ends at the key or at an empty slot; the half-full bound kept by Insert makes an
  // empty slot certain.
  const void* Find(const void* key) const noexcept {
    const Table* t = current_.load(std::memory_order_acquire);
    size_t i = Hash(key) & t->mask;
    for (;;) {
      const void* k = t->keys[i].load(std::memory_order_acquire);
      if (k == key) return t->vals[i].load(std::memory_order_acquire);
      if (k == nullptr) return nullptr;
      i = (i + 1) & t->mask;
    }
  }
  // Callers serialise inserts.
  void Insert(const void* key, const void* val) {
    // A relaxed load is enough because only the serialised writer changes current_.
    Table* t = current_.load(std::memory_order_relaxed);
    // Grows when the insert would pass half full. With 16 slots and 8 keys, (8+1)*2 = 18 > 16, so
    // the table grows to 32.
    if ((count_ + 1) * 2 > t->mask + 1) {
      Table* bigger = Publish((t->mask + 1) * 2, t);
      t = bigger;
    }
    // Insert does not look for an existing key.
    Put(t, key, val);
    ++count_;
  }

 private:
  struct Table {
    size_t mask;
    std::unique_ptr<std::atomic<const void*>[]> keys;
    std::unique_ptr<std::atomic<const void*>[]> vals;
  };
  // The mask keeps only low bits, so the higher pointer bits are mixed down into them.
  static size_t Hash(const void* p) noexcept {
    auto v = reinterpret_cast<uintptr_t>(p);
    v ^= v >> 17;
    v *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(v ^ (v >> 29));
  }
  // The value is stored before the key, both with release, so a reader that sees the key also sees
  // its value.
  static void Put(Table* t, const void* key, const void* val) {
    size_t i = Hash(key) & t->mask;
    while (t->keys[i].load(std::memory_order_relaxed) != nullptr) i = (i + 1) & t->mask;
    t->vals[i].store(val, std::memory_order_release);
    t->keys[i].store(key, std::memory_order_release);
  }
  // Builds a larger table, copies the old entries in, and only then makes it current.
  Table* Publish(size_t cap, const Table* from = nullptr) {
    auto t = std::make_unique<Table>();
    t->mask = cap - 1;
    t->keys = std::make_unique<std::atomic<const void*>[]>(cap);
    t->vals = std::make_unique<std::atomic<const void*>[]>(cap);
    for (size_t i = 0; i < cap; ++i) {
      t->keys[i].store(nullptr, std::memory_order_relaxed);
      t->vals[i].store(nullptr, std::memory_order_relaxed);
    }
    if (from) {
      for (size_t i = 0; i <= from->mask; ++i) {
        const void* k = from->keys[i].load(std::memory_order_relaxed);
        if (k) Put(t.get(), k, from->vals[i].load(std::memory_order_relaxed));
      }
    }
    Table* raw = t.get();
    tables_.push_back(std::move(t));  // old tables stay readable
    // The release store makes the filled table visible to readers that load current_ with acquire.
    current_.store(raw, std::memory_order_release);
    return raw;
  }

  std::atomic<Table*> current_{nullptr};
  std::vector<std::unique_ptr<Table>> tables_;
  size_t count_ = 0;
};

}  // namespace

// recursive_mutex because building a codec re-enters SharedEncoderOf and SharedDecoderOf on the
// same thread. The maps own the codecs whose raw pointers the fast tables hand out, and the
// building sets mark types in progress.
struct Config::Cache {
  std::recursive_mutex mu;
  PtrTable enc_fast;
  PtrTable dec_fast;
  std::unordered_map<const TypeDesc*, EncoderPtr> encoders;
  std::unordered_map<const TypeDesc*, DecoderPtr> decoders;
  std::unordered_set<const TypeDesc*> building_enc;
  std::unordered_set<const TypeDesc*> building_dec;
  std::unordered_map<const TypeDesc*, std::unique_ptr<StructDescriptor>> structs;
};

Config::Config(Options opts) : opts_(std::move(opts)), cache_(std::make_unique<Cache>()) {}
Config::~Config() = default;

// Copied under the global lock, so later registrations do not affect a build already under way;
// global extensions come first, then this Config's.
std::vector<std::shared_ptr<const Extension>> Config::AllExtensions() const {
  std::vector<std::shared_ptr<const Extension>> all;
  {
    std::lock_guard<std::mutex> lock(G().mu);
    all = G().extensions;
  }
  all.insert(all.end(), opts_.extensions.begin(), opts_.extensions.end());
  return all;
}

// The returned pointer is owned by this Config's cache and lives as long as the Config.
const ValEncoder* Config::EncoderOf(const reflect::TypeDesc* t) const {
  if (const void* e = cache_->enc_fast.Find(t)) return static_cast<const ValEncoder*>(e);
  return SharedEncoderOf(t).get();
}

const ValDecoder* Config::DecoderOf(const reflect::TypeDesc* t) const {
  if (const void* d = cache_->dec_fast.Find(t)) return static_cast<const ValDecoder*>(d);
  return SharedDecoderOf(t).get();
}

// A type in progress yields an uncached LazyCodec; otherwise the built encoder goes into the map
// and then into the fast table.
EncoderPtr Config::SharedEncoderOf(const reflect::TypeDesc* t) const {
  std::lock_guard<std::recursive_mutex> lock(cache_->mu);
  if (auto it = cache_->encoders.find(t); it != cache_->encoders.end()) return it->second;
  if (cache_->building_enc.count(t)) return std::make_shared<LazyCodec>(this, t);
  cache_->building_enc.insert(t);
  EncoderPtr enc = BuildEncoder(t);
  cache_->building_enc.erase(t);
  cache_->encoders[t] = enc;
  cache_->enc_fast.Insert(t, enc.get());
  return enc;
}

DecoderPtr Config::SharedDecoderOf(const reflect::TypeDesc* t) const {
  std::lock_guard<std::recursive_mutex> lock(cache_->mu);
  if (auto it = cache_->decoders.find(t); it != cache_->decoders.end()) return it->second;
  if (cache_->building_dec.count(t)) return std::make_shared<LazyCodec>(this, t);
  cache_->building_dec.insert(t);
  DecoderPtr dec = BuildDecoder(t);
  cache_->building_dec.erase(t);
  cache_->decoders[t] = dec;
  cache_->dec_fast.Insert(t, dec.get());
  return dec;
}

namespace {

// Walks members in order. Untagged embedded records are flattened recursively at depth+1, and
// every other exported member becomes a Binding carrying its offset path and its codecs.
void CollectBindings(const Config& cfg, const TypeDesc* t, const std::vector<Binding::Step>& prefix,
                     const std::vector<int>& index_prefix, int depth,
                     std::vector<const TypeDesc*>& path, std::vector<Binding>& out) {
  path.push_back(t);
  for (const auto& f : t->Fields()) {
    auto json = reflect::LookupTag(f.tag, "json");
    std::string_view name;
    if (json) {
      // A json tag of "-" hides the member entirely.
      if (*json == "-") continue;
      // Only the part of the tag before the options is the name.
      name = reflect::SplitTagValue(*json).first;
    }
    std::vector<Binding::Step> steps = prefix;
    std::vector<int> index = index_prefix;
    index.push_back(f.position);
    if (f.embedded && name.empty()) {
      const TypeDesc* rec = reflect::Indirect(f.type);
      if (rec && rec->kind() == Kind::kStruct && rec->HasStorage() && !IsSpecialRecord(rec)) {
        // A record already on the embedding path is skipped, which stops embedding cycles.
        if (std::find(path.begin(), path.end(), rec) != path.end()) continue;
        // A pointer-typed embedding becomes a reference step that FieldAccess follows.
        steps.push_back({f.offset, f.type->kind() == Kind::kPointer ? f.type : nullptr});
        CollectBindings(cfg, rec, steps, index, depth + 1, path, out);
        continue;
      }
    }
    // The export check comes after flattening, so embedded records are flattened whether or not
    // they are exported.
    if (!f.exported()) continue;
    Binding b;
    b.field = f;
    b.field.index = index;
    steps.push_back({f.offset, nullptr});
    b.steps = std::move(steps);
    b.depth = depth;
    b.named = !name.empty();
    // The annotated name wins; otherwise the member's own name is used for both input and output.
    std::string n = b.named ? std::string(name) : f.name;
    b.from_names = {n};
    b.to_names = {n};
    // Codecs are resolved during collection; for the record being described they come back as
    // LazyCodec.
    b.encoder = cfg.SharedEncoderOf(f.type);
    b.decoder = cfg.SharedDecoderOf(f.type);
    out.push_back(std::move(b));
  }
  path.pop_back();
}

}  // namespace

const StructDescriptor& Config::DescribeStruct(const reflect::TypeDesc* t) const {
  std::lock_guard<std::recursive_mutex> lock(cache_->mu);
  auto& slot = cache_->structs[t];
  // Each record is described once per Config.
  if (slot) return *slot;
  auto desc = std::make_unique<StructDescriptor>();
  desc->type = t;
  // While the fields are collected, codecs asked for `t` itself (recursive
  // records) are placeholders resolved at use.
  bool mark_enc = cache_->building_enc.insert(t).second;
  // Marks are erased only by the call that added them, so when BuildEncoder already marked t, its
  // mark survives this call.
  bool mark_dec = cache_->building_dec.insert(t).second;
  std::vector<const TypeDesc*> path;
  CollectBindings(*this, t, {}, {}, 0, path, desc->fields);
  if (mark_enc) cache_->building_enc.erase(t);
  if (mark_dec) cache_->building_dec.erase(t);
  // Extensions may edit the collected bindings before the descriptor is stored.
  for (const auto& ext : AllExtensions()) ext->UpdateStructDescriptor(*desc);
  auto& stored = cache_->structs[t];
  stored = std::move(desc);
  return *stored;
}

EncoderPtr Config::BuildEncoder(const reflect::TypeDesc* t) const {
  auto exts = AllExtensions();
  EncoderPtr enc;
  for (const auto& ext : exts) {
    if ((enc = ext->CreateEncoder(t))) break;
  }
  // Resolution order: an extension's codec, then a global registration for t, then a global one
  // for the pointee wrapped in OptionalCodec, then the built-ins.
  if (!enc) enc = GlobalEncoder(t);
  if (!enc && t && t->kind() == Kind::kPointer && t->HasStorage()) {
    if (auto elem = GlobalEncoder(t->Elem())) {
      enc = std::make_shared<OptionalCodec>(t, elem, nullptr);
    }
  }
  if (!enc) {
    // Null descriptors and types without storage get UnsupportedCodec before any kind dispatch.
    if (t == nullptr || !t->HasStorage()) {
      enc = std::make_shared<UnsupportedCodec>(t);
    } else if (t == reflect::TypeOf<Timestamp>()) {
      enc = std::make_shared<TimestampCodec>();
    } else if (t == reflect::TypeOf<RawMessage>()) {
      enc = std::make_shared<RawCodec>();
    } else {
      switch (t->kind()) {
        case Kind::kBool: enc = std::make_shared<BoolCodec>(); break;
        case Kind::kInt8: enc = std::make_shared<IntCodec<int8_t>>(); break;
        case Kind::kInt16: enc = std::make_shared<IntCodec<int16_t>>(); break;
        case Kind::kInt32: enc = std::make_shared<IntCodec<int32_t>>(); break;
        // kInt is handled as 64-bit, and kUint and kUintptr as unsigned 64-bit.
        case Kind::kInt:
        case Kind::kInt64: enc = std::make_shared<IntCodec<int64_t>>(); break;
        case Kind::kUint8: enc = std::make_shared<IntCodec<uint8_t>>(); break;
        case Kind::kUint16: enc = std::make_shared<IntCodec<uint16_t>>(); break;
        case Kind::kUint32: enc = std::make_shared<IntCodec<uint32_t>>(); break;
        case Kind::kUint:
        case Kind::kUintptr:
        case Kind::kUint64: enc = std::make_shared<IntCodec<uint64_t>>(); break;
        case Kind::kFloat32: enc = std::make_shared<FloatCodec<float>>(); break;
        case Kind::kFloat64: enc = std::make_shared<FloatCodec<double>>(); break;
        case Kind::kString: enc = std::make_shared<StringCodec>(); break;
        case Kind::kPointer:
          enc = std::make_shared<OptionalCodec>(t, SharedEncoderOf(t->Elem()), nullptr);
          break;
        case Kind::kSlice:
          enc = std::make_shared<SliceCodec>(t, SharedEncoderOf(t->Elem()), nullptr);
          break;
        case Kind::kArray:
          enc = std::make_shared<ArrayCodec>(t, SharedEncoderOf(t->Elem()), nullptr);
          break;
        case Kind::kMap:
          // Only string-keyed maps are supported; other maps fall through to UnsupportedCodec.
          if (t->Key() && t->Key()->kind() == Kind::kString) {
            enc = std::make_shared<MapCodec>(t, SharedEncoderOf(t->Elem()), nullptr, opts_.sort_map_keys);
          }
          break;
        case Kind::kStruct: {
          const StructDescriptor& desc = DescribeStruct(t);
          std::vector<std::string> names;
          std::vector<int> picked = Dominant(
              desc.fields, [](const Binding& b) -> const std::vector<std::string>& { return b.to_names; }, names);
          std::vector<StructEncoder::Field> fields;
          std::vector<EncoderPtr> keep;
          Writer scratch(*this, 64);
          for (size_t k = 0; k < picked.size(); ++k) {
            const Binding& b = desc.fields[picked[k]];
            // A binding is written only under its first output name; any other name picked for it
            // is dropped.
            if (!b.encoder || b.to_names.empty() || b.to_names[0] != names[k]) continue;
            auto json = reflect::LookupTag(b.field.tag, "json");
            // omitempty is read from the tag's options part.
            bool omitempty = json && reflect::TagOptionsContain(reflect::SplitTagValue(*json).second, "omitempty");
            // Each key goes through the same string writer as values, so the cached prefix is
            // quoted and escaped the way names would be at encode time.
            scratch.Reset();
            scratch.WriteByte(',');
            scratch.WriteString(names[k]);
            scratch.WriteByte(':');
            fields.push_back({names[k], std::string(scratch.bytes()), b.encoder.get(), omitempty,
                              FieldAccess::From(b.steps)});
            keep.push_back(b.encoder);
          }
          enc = std::make_shared<StructEncoder>(std::move(fields), std::move(keep));
          break;
        }
        default: break;
      }
    }
    if (!enc) enc = std::make_shared<UnsupportedCodec>(t);
  }
  // Decorators run in extension order, each wrapping the previous result, so the last extension's
  // wrapper is outermost.
  for (const auto& ext : exts) enc = ext->DecorateEncoder(t, enc);
  return enc;
}

DecoderPtr Config::BuildDecoder(const reflect::TypeDesc* t) const {
  auto exts = AllExtensions();
  DecoderPtr dec;
  for (const auto& ext : exts) {
    if ((dec = ext->CreateDecoder(t))) break;
  }
  if (!dec) dec = GlobalDecoder(t);
  if (!dec && t && t->kind() == Kind::kPointer && t->HasStorage()) {
    if (auto elem = GlobalDecoder(t->Elem())) dec = std::make_shared<OptionalCodec>(t, nullptr, elem);
  }
  if (!dec) {
    if (t == nullptr || !t->HasStorage()) {
      dec = std::make_shared<UnsupportedCodec>(t);
    } else if (t == reflect::TypeOf<Timestamp>()) {
      dec = std::make_shared<TimestampCodec>();
    } else if (t == reflect::TypeOf<RawMessage>()) {
      dec = std::make_shared<RawCodec>();
    } else {
      switch (t->kind()) {
        case Kind::kBool: dec = std::make_shared<BoolCodec>(); break;
        case Kind::kInt8: dec = std::make_shared<IntCodec<int8_t>>(); break;
        case Kind::kInt16: dec = std::make_shared<IntCodec<int16_t>>(); break;
        case Kind::kInt32: dec = std::make_shared<IntCodec<int32_t>>(); break;
        case Kind::kInt:
        case Kind::kInt64: dec = std::make_shared<IntCodec<int64_t>>(); break;
        case Kind::kUint8: dec = std::make_shared<IntCodec<uint8_t>>(); break;
        case Kind::kUint16: dec = std::make_shared<IntCodec<uint16_t>>(); break;
        case Kind::kUint32: dec = std::make_shared<IntCodec<uint32_t>>(); break;
        case Kind::kUint:
        case Kind::kUintptr:
        case Kind::kUint64: dec = std::make_shared<IntCodec<uint64_t>>(); break;
        case Kind::kFloat32: dec = std::make_shared<FloatCodec<float>>(); break;
        case Kind::kFloat64: dec = std::make_shared<FloatCodec<double>>(); break;
        case Kind::kString: dec = std::make_shared<StringCodec>(); break;
        case Kind::kPointer:
          dec = std::make_shared<OptionalCodec>(t, nullptr, SharedDecoderOf(t->Elem()));
          break;
        case Kind::kSlice:
          dec = std::make_shared<SliceCodec>(t, nullptr, SharedDecoderOf(t->Elem()));
          break;
        case Kind::kArray:
          dec = std::make_shared<ArrayCodec>(t, nullptr, SharedDecoderOf(t->Elem()));
          break;
        case Kind::kMap:
          if (t->Key() && t->Key()->kind() == Kind::kString) {
            // Sorting has no effect on decoding, so false is passed.
            dec = std::make_shared<MapCodec>(t, nullptr, SharedDecoderOf(t->Elem()), false);
          }
          break;
        case Kind::kStruct: {
          const StructDescriptor& desc = DescribeStruct(t);
          std::vector<std::string> names;
          // Every input name of every binding competes on its own.
          std::vector<StructDecoder::Field> fields;
          std::vector<DecoderPtr> keep;
          std::vector<int> picked = Dominant(
              desc.fields, [](const Binding& b) -> const std::vector<std::string>& { return b.from_names; }, names);
          for (size_t k = 0; k < picked.size(); ++k) {
            const Binding& b = desc.fields[picked[k]];
            if (!b.decoder) continue;
            // Error paths use the binding's first output name, or the member name when it has
            // none.
            std::string label = b.to_names.empty() ? b.field.name : b.to_names[0];
            // The folded key is built here once, so lookups only fold the incoming key.
            fields.push_back({names[k], ToLower(names[k]), label, b.decoder.get(), FieldAccess::From(b.steps)});
            keep.push_back(b.decoder);
          }
          dec = std::make_shared<StructDecoder>(std::move(fields), std::move(keep), opts_.case_sensitive);
          break;
        }
        default: break;
      }
    }
    if (!dec) dec = std::make_shared<UnsupportedCodec>(t);
  }
  for (const auto& ext : exts) dec = ext->DecorateDecoder(t, dec);
  return dec;
}

// Decode errors take precedence; otherwise any text left after the value is reported as an error.
base::Error Config::Unmarshal(std::string_view text, const reflect::TypeDesc* t, void* v) const {
  Reader r(*this, text);
  DecoderOf(t)->Decode(v, r);
  if (r.HasError()) return r.Error();
  if (!r.AtEnd()) {
    r.ReportError("Unmarshal", "there are bytes left after unmarshal");
    return r.Error();
  }
  return base::Error();
}

// out is assigned only when encoding succeeded.
base::Error Config::Marshal(const reflect::TypeDesc* t, const void* v, std::string& out) const {
  Writer w(*this, 256);
  EncoderOf(t)->Encode(v, w);
  if (w.HasError()) return w.error();
  out.assign(w.bytes());
  return base::Error();
}

// Created once and never deleted; sets escape_html.
const Config& Default() {
  static const Config* cfg = new Config(Options{.escape_html = true});
  return *cfg;
}

// The same as Default, plus sort_map_keys, which gives MapCodec its sorted output.
const Config& Standard() {
  static const Config* cfg = new Config(Options{.escape_html = true, .sort_map_keys = true});
  return *cfg;
}

}  // namespace json

namespace reflect {

// Describes RawMessage as a slice of uint8 using RawMessage's own value ops; created once and
// never freed.
const TypeDesc* Describe<json::RawMessage>::Get() {
  static const TypeDesc* d = new TypeDesc(TypeDesc::Spec{.kind = Kind::kSlice,
                                                         .name = Name(),
                                                         .elem_fn = &internal::ElemOf<uint8_t>,
                                                         .ops = internal::ValueOps<json::RawMessage>()});
  return d;
}

}  // namespace reflect
