/*
 * Renders a value, given as a TypeDesc and a raw pointer, as Go-syntax text. Append walks the
 * descriptor recursively. Scalars are loaded from raw bytes. Containers and structs print the type
 * name and their elements in braces, reaching element storage through the descriptor's ops table
 * and field offsets.
 */
#include "reflect/gosyntax.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#include "base/text.h"

namespace reflect {
namespace {

// Uses memcpy rather than a pointer cast, so storage of any alignment is read without breaking
// aliasing rules.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Append(std::string& out, const TypeDesc* t, const void* p) {
  // A null pointer or a type without storage prints nil at any depth.
  if (p == nullptr || !t->HasStorage()) {
    out.append("nil");
    return;
  }
  switch (t->kind()) {
    case Kind::kBool: out.append(Load<bool>(p) ? "true" : "false"); return;
    case Kind::kInt8: fmt::format_to(std::back_inserter(out), "{}", Load<int8_t>(p)); return;
    case Kind::kInt16: fmt::format_to(std::back_inserter(out), "{}", Load<int16_t>(p)); return;
    case Kind::kInt32: fmt::format_to(std::back_inserter(out), "{}", Load<int32_t>(p)); return;
    // kInt shares the 8-byte read of kInt64, and kUint and kUintptr share that of kUint64.
    case Kind::kInt:
    case Kind::kInt64: fmt::format_to(std::back_inserter(out), "{}", Load<int64_t>(p)); return;
    // Unsigned values print in hex: a uint8 of 255 prints 0xff.
    case Kind::kUint8: fmt::format_to(std::back_inserter(out), "0x{:x}", Load<uint8_t>(p)); return;
    case Kind::kUint16: fmt::format_to(std::back_inserter(out), "0x{:x}", Load<uint16_t>(p)); return;
    case Kind::kUint32: fmt::format_to(std::back_inserter(out), "0x{:x}", Load<uint32_t>(p)); return;
    case Kind::kUint:
    case Kind::kUintptr:
    case Kind::kUint64: fmt::format_to(std::back_inserter(out), "0x{:x}", Load<uint64_t>(p)); return;
    case Kind::kFloat32: fmt::format_to(std::back_inserter(out), "{}", Load<float>(p)); return;
    case Kind::kFloat64: fmt::format_to(std::back_inserter(out), "{}", Load<double>(p)); return;
    case Kind::kString: base::AppendQuoted(out, *static_cast<const std::string*>(p)); return;
    case Kind::kPointer: {
      const void* target = t->ops()->deref(p);
      if (target == nullptr) {
        // A null pointer prints its type in parentheses followed by (nil).
        fmt::format_to(std::back_inserter(out), "({})(nil)", t->name());
        return;
      }
      const TypeDesc* elem = t->Elem();
      // Only pointers to structs get the & prefix, so a pointer to a struct T prints as &T{...},
      // while a pointer to an int prints the int alone.
      if (elem->kind() == Kind::kStruct) out.push_back('&');
      Append(out, elem, target);
      return;
    }
    case Kind::kSlice: {
      out.append(t->name()).push_back('{');
      const TypeDesc* elem = t->Elem();
      size_t n = t->ops()->len(p);
      // Slice elements are read from the data the ops return, one element size apart; an array's
      // elements lie inline at p.
      const auto* data = static_cast<const char*>(t->ops()->data(p));
      for (size_t i = 0; i < n; ++i) {
        if (i) out.append(", ");
        Append(out, elem, data + i * elem->Size());
      }
      out.push_back('}');
      return;
    }
    case Kind::kArray: {
      out.append(t->name()).push_back('{');
      const TypeDesc* elem = t->Elem();
      for (size_t i = 0; i < t->Len(); ++i) {
        if (i) out.append(", ");
        Append(out, elem, static_cast<const char*>(p) + i * elem->Size());
      }
      out.push_back('}');
      return;
    }
    case Kind::kMap: {
      out.append(t->name()).push_back('{');
      struct Ctx {
        std::string* out;
        const TypeDesc* elem;
        bool first;
      } ctx{&out, t->Elem(), true};
      // The callback is captureless, so the output and element type travel through ctx. Each entry
      // prints as a quoted key, a colon and the value.
      t->ops()->map_each(p, &ctx, [](void* c, const std::string& key, const void* value) {
        auto* x = static_cast<Ctx*>(c);
        if (!x->first) x->out->append(", ");
        x->first = false;
        base::AppendQuoted(*x->out, key);
        x->out->push_back(':');
        Append(*x->out, x->elem, value);
      });
      out.push_back('}');
      return;
    }
    case Kind::kStruct: {
      out.append(t->name()).push_back('{');
      bool first = true;
      for (const FieldDesc& f : t->Fields()) {
        if (!first) out.append(", ");
        first = false;
        // Fields print as name:value in descriptor order, each read at its offset from the
        // struct's start.
        out.append(f.name).push_back(':');
        Append(out, f.type, static_cast<const char*>(p) + f.offset);
      }
      out.push_back('}');
      return;
    }
    default:
      // Other kinds print as the type name and empty braces; the doubled braces are fmt escapes.
      fmt::format_to(std::back_inserter(out), "{}{{}}", t->name());
      return;
  }
}

}  // namespace

std::string GoSyntax(const TypeDesc* type, const void* value) {
  std::string out;
  Append(out, type, value);
  return out;
}

}  // namespace reflect
