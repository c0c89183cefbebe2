/*
 * Builds and owns type descriptors. Declared C++ types get theirs from MakeScalar and MakeRecord,
 * held by function-local statics in the header templates; descriptors assembled at run time go to
 * one process-wide RuntimeTypes, which keeps each one and deduplicates composites by kind and
 * parts under a mutex. The TypeDesc constructor numbers record fields, and Indirect walks
 * reference chains.
 */
#include "reflect/type.h"

#include <map>
#include <mutex>
#include <tuple>

namespace reflect {

std::string_view KindName(Kind k) noexcept {
  switch (k) {
    case Kind::kInvalid: return "invalid";
    case Kind::kBool: return "bool";
    case Kind::kInt: return "int";
    case Kind::kInt8: return "int8";
    case Kind::kInt16: return "int16";
    case Kind::kInt32: return "int32";
    case Kind::kInt64: return "int64";
    case Kind::kUint: return "uint";
    case Kind::kUint8: return "uint8";
    case Kind::kUint16: return "uint16";
    case Kind::kUint32: return "uint32";
    case Kind::kUint64: return "uint64";
    case Kind::kUintptr: return "uintptr";
    case Kind::kFloat32: return "float32";
    case Kind::kFloat64: return "float64";
    case Kind::kString: return "string";
    case Kind::kStruct: return "struct";
    case Kind::kPointer: return "ptr";
    case Kind::kSlice: return "slice";
    case Kind::kArray: return "array";
    case Kind::kMap: return "map";
    case Kind::kInterface: return "interface";
    case Kind::kOther: return "other";
  }
  // Reached only for a value outside the enumerators.
  return "invalid";
}

FieldDesc FieldDesc::WithTag(std::string new_tag) const {
  FieldDesc f = *this;
  f.tag = std::move(new_tag);
  return f;
}

TypeDesc::TypeDesc(Spec spec)
    : kind_(spec.kind),
      name_(std::move(spec.name)),
      elem_fn_(spec.elem_fn),
      elem_(spec.elem),
      key_fn_(spec.key_fn),
      key_(spec.key),
      len_(spec.len),
      fields_(std::move(spec.fields)),
      ops_(spec.ops) {
  // Positions and one-step index paths are always set here, overriding any given in the spec;
  // appendStructFields later extends index to the full path.
  for (size_t i = 0; i < fields_.size(); ++i) {
    fields_[i].position = static_cast<int>(i);
    fields_[i].index = {static_cast<int>(i)};
  }
}

const FieldDesc* TypeDesc::FieldByName(std::string_view name) const noexcept {
  // Only the record's own fields, first exact match; flattened embedded fields are not searched.
  for (const auto& f : fields_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

const TypeDesc* Indirect(const TypeDesc* t) noexcept {
  const TypeDesc* start = t;
  while (t != nullptr && t->kind() == Kind::kPointer) {
    t = t->Elem();
    // A chain that leads back to the starting reference ends there and returns that reference,
    // which is still of pointer kind.
    if (t == start) break;
  }
  return t;
}

namespace {

// Owner of the descriptions made while the process runs; composites over
// the same parts are made once, so pointer identity stays type identity.
struct RuntimeTypes {
  std::mutex mu;
  std::vector<std::unique_ptr<const TypeDesc>> owned;
  std::map<std::tuple<Kind, const TypeDesc*, const TypeDesc*>, const TypeDesc*> composites;

  const TypeDesc* Keep(std::unique_ptr<const TypeDesc> t) {
    std::lock_guard<std::mutex> lock(mu);
    owned.push_back(std::move(t));
    return owned.back().get();
  }
  template <class Make>
  const TypeDesc* Composite(Kind k, const TypeDesc* a, const TypeDesc* b, Make make) {
    std::lock_guard<std::mutex> lock(mu);
    // operator[] inserts a null slot on first use; make runs under the lock, so concurrent callers
    // with the same parts get one descriptor.
    auto& slot = composites[{k, a, b}];
    if (slot == nullptr) {
      owned.push_back(make());
      slot = owned.back().get();
    }
    return slot;
  }
};

RuntimeTypes& Runtime() {
  // Allocated and never deleted, so descriptors stay valid through static destruction.
  static RuntimeTypes* r = new RuntimeTypes();
  return *r;
}

}  // namespace

const TypeDesc* NewRecord(std::string name, std::vector<FieldSpec> fields) {
  TypeDesc::Spec spec{.kind = Kind::kStruct, .name = std::move(name)};
  for (auto& f : fields) {
    FieldDesc d;
    d.name = std::move(f.name);
    d.pkg_path = std::move(f.pkg_path);
    d.type = f.type;
    d.tag = std::move(f.tag);
    d.embedded = f.embedded;
    spec.fields.push_back(std::move(d));
  }
  // Keep never deduplicates: two calls with equal arguments give two distinct descriptors.
  return Runtime().Keep(std::make_unique<TypeDesc>(std::move(spec)));
}

const TypeDesc* PointerTo(const TypeDesc* elem) {
  return Runtime().Composite(Kind::kPointer, elem, nullptr, [&] {
    return std::make_unique<TypeDesc>(
        TypeDesc::Spec{.kind = Kind::kPointer, .name = "*" + elem->name(), .elem = elem});
  });
}

const TypeDesc* SliceOf(const TypeDesc* elem) {
  return Runtime().Composite(Kind::kSlice, elem, nullptr, [&] {
    return std::make_unique<TypeDesc>(
        TypeDesc::Spec{.kind = Kind::kSlice, .name = "[]" + elem->name(), .elem = elem});
  });
}

const TypeDesc* MapOf(const TypeDesc* key, const TypeDesc* value) {
  // The tuple holds the value type, then the key type; the kind keeps a map apart from a slice or
  // reference over the same type.
  return Runtime().Composite(Kind::kMap, value, key, [&] {
    return std::make_unique<TypeDesc>(TypeDesc::Spec{.kind = Kind::kMap,
                                                     .name = "map[" + key->name() + "]" + value->name(),
                                                     .elem = value,
                                                     .key = key});
  });
}

namespace internal {

const TypeDesc* MakeScalar(Kind kind, const char* name, const TypeOps* ops) {
  return new TypeDesc(TypeDesc::Spec{.kind = kind, .name = name, .ops = ops});
}

const TypeDesc* MakeRecord(const char* name, const TypeOps* ops,
                           std::initializer_list<FieldDecl> fields) {
  TypeDesc::Spec spec{.kind = Kind::kStruct, .name = name, .ops = ops};
  for (const auto& f : fields) {
    FieldDesc d;
    d.name = f.name;
    // Any non-empty pkg_path makes exported() false.
    if (!f.exported) d.pkg_path = "volrun";
    // Resolves the field type now; reference, list, array and map descriptors fetch their element
    // lazily through elem_fn, so a record holding a reference to itself does not re-enter its own
    // construction here.
    d.type = f.type();
    // A null tag becomes empty, which parses to no pairs.
    d.tag = f.tag ? f.tag : "";
    d.embedded = f.embedded;
    d.offset = f.offset;
    spec.fields.push_back(std::move(d));
  }
  return new TypeDesc(std::move(spec));
}

}  // namespace internal
}  // namespace reflect
