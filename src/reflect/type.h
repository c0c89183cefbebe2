// Run-time descriptions of types and record fields.
//
// Every type the library walks (event records, their field types, records
// assembled while the process runs) is described by one `TypeDesc`, obtained
// with `reflect::TypeOf<T>()` for C++ types or built with `NewRecord` for
// records that only exist as descriptions. A declared record is an ordinary
// struct plus one VOLRUN_RECORD line placed in the struct's namespace:
//
//   struct Bucket {
//     std::string name;
//     Owner owner;                      // fields of Owner count as Bucket's
//     std::vector<std::string> tags;
//   };
//   VOLRUN_RECORD(Bucket,
//       VOLRUN_FIELD(name, R"(json:"name" validate:"required")"),
//       VOLRUN_EMBED(owner, ""),
//       VOLRUN_FIELD(tags, R"(json:"tags,omitempty")"))
//
// Descriptors are built once, on first use, and live until the process ends;
// they are immutable and safe to read from any thread. Pointer identity is
// type identity: TypeOf<T>() returns the same pointer on every call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace reflect {

enum class Kind : uint8_t {
  kInvalid,
  kBool,
  kInt,  // machine-width signed integer
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint,  // machine-width unsigned integer
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kUintptr,
  kFloat32,
  kFloat64,
  kString,
  kStruct,   // a record
  kPointer,  // an optional reference to one value of Elem()
  kSlice,    // a growable list of Elem()
  kArray,    // Len() values of Elem()
  kMap,      // Key() -> Elem()
  kInterface,
  kOther,
};

// "struct", "ptr", "slice", "int64", ... as Go names kinds.
std::string_view KindName(Kind k) noexcept;

class TypeDesc;
using TypeFn = const TypeDesc* (*)();

// One field of a record type.
struct FieldDesc {
  std::string name;           // the member's name in the record
  std::string pkg_path;       // empty for an exported field
  const TypeDesc* type = nullptr;
  std::string tag;            // the annotation text (key:"value" pairs)
  int position = 0;           // position in its own record
  std::vector<int> index;     // positions from the outermost record
  bool embedded = false;      // the field's own fields count as the record's
  size_t offset = 0;          // byte offset inside its own record (storage only)

  bool exported() const noexcept { return pkg_path.empty(); }
  // A copy with another annotation text (extensions rewrite annotations).
  FieldDesc WithTag(std::string new_tag) const;
};

// Type-erased operations on values of a described C++ type. Each pointer is
// set only where it applies to the kind; walk-only descriptors have none.
struct TypeOps {
  size_t size = 0;
  size_t align = 1;
  void (*construct)(void* p) = nullptr;  // placement-new a zero value
  void (*destroy)(void* p) = nullptr;
  void (*reset)(void* p) = nullptr;      // assign the zero value

  // kSlice: contiguous elements.
  size_t (*len)(const void* p) = nullptr;
  const void* (*data)(const void* p) = nullptr;
  void* (*append)(void* p) = nullptr;  // appends a zero element, returns it
  void (*clear)(void* p) = nullptr;    // also for kMap

  // kMap with text keys.
  void* (*map_slot)(void* p, std::string_view key) = nullptr;  // find or insert
  size_t (*map_len)(const void* p) = nullptr;
  void (*map_each)(const void* p, void* ctx,
                   void (*fn)(void* ctx, const std::string& key, const void* value)) = nullptr;
  bool map_sorted = false;  // iteration already yields keys in ascending order

  // kPointer.
  const void* (*deref)(const void* p) = nullptr;  // null when absent
  void* (*ensure)(void* p) = nullptr;             // creates the value when absent
};

class TypeDesc {
 public:
  struct Spec {
    Kind kind = Kind::kInvalid;
    std::string name;
    TypeFn elem_fn = nullptr;             // resolved lazily (recursive types)
    const TypeDesc* elem = nullptr;       // or given directly
    TypeFn key_fn = nullptr;
    const TypeDesc* key = nullptr;
    size_t len = 0;
    std::vector<FieldDesc> fields;
    const TypeOps* ops = nullptr;
  };
  explicit TypeDesc(Spec spec);
  TypeDesc(const TypeDesc&) = delete;
  TypeDesc& operator=(const TypeDesc&) = delete;

  Kind kind() const noexcept { return kind_; }
  const std::string& name() const noexcept { return name_; }
  // Referenced type of a reference, element type of a list or array, value
  // type of a map; null for other kinds.
  const TypeDesc* Elem() const noexcept { return elem_ ? elem_ : (elem_fn_ ? elem_fn_() : nullptr); }
  // Key type of a map.
  const TypeDesc* Key() const noexcept { return key_ ? key_ : (key_fn_ ? key_fn_() : nullptr); }
  // Length of a fixed-size array.
  size_t Len() const noexcept { return len_; }
  // Fields of a record in declaration order; empty for other kinds.
  const std::vector<FieldDesc>& Fields() const noexcept { return fields_; }
  const FieldDesc* FieldByName(std::string_view name) const noexcept;
  // Operations on values; null for descriptions without storage.
  const TypeOps* ops() const noexcept { return ops_; }
  bool HasStorage() const noexcept { return ops_ != nullptr; }
  size_t Size() const noexcept { return ops_ ? ops_->size : 0; }

 private:
  Kind kind_;
  std::string name_;
  TypeFn elem_fn_;
  const TypeDesc* elem_;
  TypeFn key_fn_;
  const TypeDesc* key_;
  size_t len_;
  std::vector<FieldDesc> fields_;
  const TypeOps* ops_;
};

// A field of a record assembled while the process runs.
struct FieldSpec {
  std::string name;
  const TypeDesc* type = nullptr;
  std::string tag;
  bool embedded = false;
  std::string pkg_path;  // non-empty: not exported
};

// Describes a record that has no C++ counterpart: it can be walked (fields,
// annotations, column inference) but never encoded or decoded. The result
// lives until the process ends.
const TypeDesc* NewRecord(std::string name, std::vector<FieldSpec> fields);
// Walk-only composite descriptions over any descriptors; the same parts give
// the same descriptor.
const TypeDesc* PointerTo(const TypeDesc* elem);
const TypeDesc* SliceOf(const TypeDesc* elem);
const TypeDesc* MapOf(const TypeDesc* key, const TypeDesc* value);

// Follows references: the first type along Elem() that is not a reference.
// A cycle of references (impossible for C++ types) stops where it closes.
const TypeDesc* Indirect(const TypeDesc* t) noexcept;

// ---------------------------------------------------------------------------
// TypeOf<T>(): the descriptor of a C++ type.

template <class T, class Enable = void>
struct Describe;  // specialised below and by VOLRUN_RECORD / VOLRUN_DESCRIBE

template <class T>
const TypeDesc* TypeOf() {
  return Describe<std::remove_cv_t<T>>::Get();
}

namespace internal {

template <class T>
const TypeOps* ValueOps() {
  static const TypeOps ops = [] {
    TypeOps o;
    o.size = sizeof(T);
    o.align = alignof(T);
    o.construct = [](void* p) { new (p) T(); };
    o.destroy = [](void* p) { static_cast<T*>(p)->~T(); };
    o.reset = [](void* p) { *static_cast<T*>(p) = T(); };
    return o;
  }();
  return &ops;
}

const TypeDesc* MakeScalar(Kind kind, const char* name, const TypeOps* ops);

template <class T, class Enable = void>
struct ScalarKind;
template <>
struct ScalarKind<bool> {
  static constexpr Kind kind = Kind::kBool;
  static constexpr const char* name = "bool";
};
template <>
struct ScalarKind<float> {
  static constexpr Kind kind = Kind::kFloat32;
  static constexpr const char* name = "float32";
};
template <>
struct ScalarKind<double> {
  static constexpr Kind kind = Kind::kFloat64;
  static constexpr const char* name = "float64";
};
template <>
struct ScalarKind<std::string> {
  static constexpr Kind kind = Kind::kString;
  static constexpr const char* name = "string";
};
// Integers by width and signedness, whatever the platform calls them.
template <class T>
struct ScalarKind<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                      !std::is_same_v<T, char>>> {
  static constexpr int bits = sizeof(T) * 8;
  static constexpr bool is_signed = std::is_signed_v<T>;
  static constexpr Kind kind =
      is_signed ? (bits == 8 ? Kind::kInt8 : bits == 16 ? Kind::kInt16 : bits == 32 ? Kind::kInt32 : Kind::kInt64)
                : (bits == 8 ? Kind::kUint8 : bits == 16 ? Kind::kUint16 : bits == 32 ? Kind::kUint32 : Kind::kUint64);
  static constexpr const char* name =
      is_signed ? (bits == 8 ? "int8" : bits == 16 ? "int16" : bits == 32 ? "int32" : "int64")
                : (bits == 8 ? "uint8" : bits == 16 ? "uint16" : bits == 32 ? "uint32" : "uint64");
};

template <class T>
const TypeDesc* ElemOf() {
  return TypeOf<T>();
}

template <class V>
const TypeOps* VectorOps() {
  static const TypeOps ops = [] {
    TypeOps o = *ValueOps<std::vector<V>>();
    o.len = [](const void* p) { return static_cast<const std::vector<V>*>(p)->size(); };
    o.data = [](const void* p) -> const void* { return static_cast<const std::vector<V>*>(p)->data(); };
    o.append = [](void* p) -> void* { return &static_cast<std::vector<V>*>(p)->emplace_back(); };
    o.clear = [](void* p) { static_cast<std::vector<V>*>(p)->clear(); };
    return o;
  }();
  return &ops;
}

template <class M>
const TypeOps* MapOps() {
  static const TypeOps ops = [] {
    TypeOps o = *ValueOps<M>();
    o.clear = [](void* p) { static_cast<M*>(p)->clear(); };
    o.map_slot = [](void* p, std::string_view key) -> void* {
      auto& m = *static_cast<M*>(p);
      return &m[std::string(key)];
    };
    o.map_len = [](const void* p) { return static_cast<const M*>(p)->size(); };
    o.map_each = [](const void* p, void* ctx, void (*fn)(void*, const std::string&, const void*)) {
      for (const auto& [k, v] : *static_cast<const M*>(p)) fn(ctx, k, &v);
    };
    o.map_sorted = std::is_same_v<M, std::map<std::string, typename M::mapped_type>>;
    return o;
  }();
  return &ops;
}

template <class P>
const TypeOps* PointerOps() {
  static const TypeOps ops = [] {
    TypeOps o = *ValueOps<P>();
    o.deref = [](const void* p) -> const void* {
      const auto& ref = *static_cast<const P*>(p);
      return ref ? &*ref : nullptr;
    };
    o.ensure = [](void* p) -> void* {
      auto& ref = *static_cast<P*>(p);
      if (!ref) {
        if constexpr (requires { ref.emplace(); }) {
          ref.emplace();
        } else {
          ref.reset(new typename P::element_type());
        }
      }
      return &*ref;
    };
    return o;
  }();
  return &ops;
}


// Builds the descriptor of a declared record from its field list.
struct FieldDecl {
  const char* name;
  TypeFn type;
  size_t offset;
  const char* tag;
  bool embedded;
  bool exported;
};
const TypeDesc* MakeRecord(const char* name, const TypeOps* ops,
                           std::initializer_list<FieldDecl> fields);

template <class F>
FieldDecl Field(const char* name, size_t offset, const char* tag, bool embedded, bool exported) {
  return FieldDecl{name, &TypeOf<F>, offset, tag, embedded, exported};
}

}  // namespace internal

template <class T>
  requires requires { internal::ScalarKind<T>::kind; }
struct Describe<T, void> {
  static std::string Name() { return internal::ScalarKind<T>::name; }
  static const TypeDesc* Get() {
    static const TypeDesc* d = internal::MakeScalar(internal::ScalarKind<T>::kind,
                                                    internal::ScalarKind<T>::name,
                                                    internal::ValueOps<T>());
    return d;
  }
};

template <class V>
struct Describe<std::vector<V>> {
  static_assert(!std::is_same_v<V, bool>, "std::vector<bool> is not a contiguous list");
  static std::string Name() { return "[]" + Describe<V>::Name(); }
  static const TypeDesc* Get() {
    static const TypeDesc* d = new TypeDesc(TypeDesc::Spec{
        .kind = Kind::kSlice,
        .name = Name(),
        .elem_fn = &internal::ElemOf<V>,
        .ops = internal::VectorOps<V>()});
    return d;
  }
};

template <class V, size_t N>
struct Describe<std::array<V, N>> {
  static std::string Name() { return "[" + std::to_string(N) + "]" + Describe<V>::Name(); }
  static const TypeDesc* Get() {
    static const TypeDesc* d = new TypeDesc(TypeDesc::Spec{
        .kind = Kind::kArray,
        .name = Name(),
        .elem_fn = &internal::ElemOf<V>,
        .len = N,
        .ops = internal::ValueOps<std::array<V, N>>()});
    return d;
  }
};

template <class M>
struct MapDescribe {
  using V = typename M::mapped_type;
  static std::string Name() { return "map[string]" + Describe<V>::Name(); }
  static const TypeDesc* Get() {
    static const TypeDesc* d = new TypeDesc(TypeDesc::Spec{
        .kind = Kind::kMap,
        .name = Name(),
        .elem_fn = &internal::ElemOf<V>,
        .key_fn = &internal::ElemOf<std::string>,
        .ops = internal::MapOps<M>()});
    return d;
  }
};
template <class V>
struct Describe<std::map<std::string, V>> : MapDescribe<std::map<std::string, V>> {};
template <class V>
struct Describe<std::unordered_map<std::string, V>> : MapDescribe<std::unordered_map<std::string, V>> {};

// Maps with keys other than text: described (so they can be walked and
// judged) but without value operations, so the codec reports them as
// unsupported.
template <class M>
struct KeyedMapDescribe {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static std::string Name() { return "map[" + Describe<K>::Name() + "]" + Describe<V>::Name(); }
  static const TypeDesc* Get() {
    static const TypeDesc* d = new TypeDesc(TypeDesc::Spec{
        .kind = Kind::kMap, .name = Name(), .elem_fn = &internal::ElemOf<V>, .key_fn = &internal::ElemOf<K>});
    return d;
  }
};
template <class K, class V>
  requires(!std::is_same_v<K, std::string>)
struct Describe<std::map<K, V>> : KeyedMapDescribe<std::map<K, V>> {};

template <class P>
struct PointerDescribe {
  using V = std::remove_cv_t<std::remove_reference_t<decltype(*std::declval<P&>())>>;
  // Names are formed without building descriptors, so recursive records
  // (a record holding a reference to itself) can name their fields.
  static std::string Name() { return "*" + Describe<V>::Name(); }
  static const TypeDesc* Get() {
    static const TypeDesc* d = new TypeDesc(TypeDesc::Spec{
        .kind = Kind::kPointer,
        .name = Name(),
        .elem_fn = &internal::ElemOf<V>,
        .ops = internal::PointerOps<P>()});
    return d;
  }
};
template <class V>
struct Describe<std::optional<V>> : PointerDescribe<std::optional<V>> {};
template <class V>
struct Describe<std::unique_ptr<V>> : PointerDescribe<std::unique_ptr<V>> {};

}  // namespace reflect

// Declares the descriptor of a record type. Place it after the struct, in the
// struct's own namespace. Fields not listed are invisible to the library.
#define VOLRUN_RECORD(Type, ...)                                                \
  [[maybe_unused]] inline const ::reflect::TypeDesc* VolrunTypeDesc(const Type*) { \
    using Self = Type;                                                          \
    _Pragma("GCC diagnostic push")                                              \
    _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                   \
    static const ::reflect::TypeDesc* desc = ::reflect::internal::MakeRecord(  \
        #Type, ::reflect::internal::ValueOps<Self>(), {__VA_ARGS__});           \
    _Pragma("GCC diagnostic pop")                                               \
    return desc;                                                                \
  }                                                                             \
  [[maybe_unused]] inline constexpr const char* VolrunTypeName(const Type*) { return #Type; }

// An exported field; its annotation text follows Go's struct-tag form.
#define VOLRUN_FIELD(member, tag)                                                          \
  ::reflect::internal::Field<decltype(Self::member)>(#member, offsetof(Self, member), tag, \
                                                      false, true)
// An embedded record: its fields are flattened into the outer record.
#define VOLRUN_EMBED(member, tag)                                                          \
  ::reflect::internal::Field<decltype(Self::member)>(#member, offsetof(Self, member), tag, \
                                                      true, true)
// A field that is described but not exported (skipped by the codec and by
// the flattened field list).
#define VOLRUN_PRIVATE(member, tag)                                                        \
  ::reflect::internal::Field<decltype(Self::member)>(#member, offsetof(Self, member), tag, \
                                                      false, false)

namespace reflect {

template <class T>
  requires requires(const T* p) { VolrunTypeDesc(p); }
struct Describe<T, void> {
  static const TypeDesc* Get() { return VolrunTypeDesc(static_cast<const T*>(nullptr)); }
  static std::string Name() { return VolrunTypeName(static_cast<const T*>(nullptr)); }
};

}  // namespace reflect
