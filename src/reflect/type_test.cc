/*
 * Checks the reflection layer's type descriptors for scalars, records declared with VOLRUN_RECORD,
 * pointers, maps, arrays, lists and records assembled at run time. TypeOf hands out descriptors
 * that the tests compare by address. Composite descriptors expose their parts through Fields,
 * Elem, Key and Len, and print names such as "map[string]int64" or "[3]uint16". Each descriptor
 * also carries a TypeOps table whose functions work on raw addresses, formed as a base pointer
 * plus a field offset. Descriptors built by NewRecord, and maps keyed by non-string types, report
 * no storage.
 */
#include "reflect/type.h"

#include <gtest/gtest.h>

namespace rtest {

struct Inner {
  std::string a;
  int32_t b = 0;
};
// Outer uses Inner both embedded and inside an optional, and the tests expect both fields to point
// at this one descriptor.
VOLRUN_RECORD(Inner, VOLRUN_FIELD(a, R"(json:"a")"), VOLRUN_FIELD(b, ""))

struct Node {
  std::string label;
  std::unique_ptr<Node> next;           // recursion through a reference
  std::vector<Node> children;           // and through a list
};
// Node reaches itself through both fields, so TypeOf<Node> must resolve while its own descriptor
// is still being built; RecursiveRecordsResolve checks that both field types lead back to it.
VOLRUN_RECORD(Node, VOLRUN_FIELD(label, ""), VOLRUN_FIELD(next, ""), VOLRUN_FIELD(children, ""))

struct Outer {
  Inner inner;
  // An optional is described as a pointer kind, named "*Inner", whose Elem is Inner's descriptor.
  std::optional<Inner> maybe;
  std::map<std::string, int64_t> counts;
  std::array<uint16_t, 3> triple{};
  // Registered through VOLRUN_PRIVATE below, so its field reports exported() as false.
  int hidden = 0;
};
// The macro arguments fix the field order, so position and index run 0 through 4 in this order in
// CompositesDescribeTheirParts.
VOLRUN_RECORD(Outer, VOLRUN_EMBED(inner, ""), VOLRUN_FIELD(maybe, R"(json:"maybe")"),
              VOLRUN_FIELD(counts, ""), VOLRUN_FIELD(triple, ""), VOLRUN_PRIVATE(hidden, ""))

}  // namespace rtest

namespace reflect {
namespace {

TEST(TypeDesc, ScalarKindsAndNames) {
  struct Case {
    const TypeDesc* t;
    Kind kind;
    const char* name;
  } cases[] = {
      {TypeOf<bool>(), Kind::kBool, "bool"},         {TypeOf<int8_t>(), Kind::kInt8, "int8"},
      {TypeOf<int16_t>(), Kind::kInt16, "int16"},    {TypeOf<int32_t>(), Kind::kInt32, "int32"},
      {TypeOf<int64_t>(), Kind::kInt64, "int64"},    {TypeOf<uint8_t>(), Kind::kUint8, "uint8"},
      {TypeOf<uint16_t>(), Kind::kUint16, "uint16"}, {TypeOf<uint32_t>(), Kind::kUint32, "uint32"},
      {TypeOf<uint64_t>(), Kind::kUint64, "uint64"}, {TypeOf<float>(), Kind::kFloat32, "float32"},
      {TypeOf<double>(), Kind::kFloat64, "float64"}, {TypeOf<std::string>(), Kind::kString, "string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t->kind(), c.kind) << c.name;
    EXPECT_EQ(c.t->name(), c.name);
    EXPECT_TRUE(c.t->HasStorage());
  }
  // Repeated TypeOf calls give the same pointer, and every EXPECT_EQ on descriptors below relies
  // on that.
  EXPECT_EQ(TypeOf<int64_t>(), TypeOf<int64_t>());
}

TEST(TypeDesc, CompositesDescribeTheirParts) {
  const TypeDesc* outer = TypeOf<rtest::Outer>();
  ASSERT_EQ(outer->kind(), Kind::kStruct);
  EXPECT_EQ(outer->name(), "Outer");
  // An ASSERT rather than an EXPECT, because the f[i] indexing below would read past the end with
  // fewer fields.
  ASSERT_EQ(outer->Fields().size(), 5u);

  const auto& f = outer->Fields();
  EXPECT_TRUE(f[0].embedded);
  EXPECT_EQ(f[0].type, TypeOf<rtest::Inner>());
  EXPECT_EQ(f[1].type->kind(), Kind::kPointer);
  EXPECT_EQ(f[1].type->name(), "*Inner");
  EXPECT_EQ(f[1].type->Elem(), TypeOf<rtest::Inner>());
  EXPECT_EQ(f[1].tag, R"(json:"maybe")");
  EXPECT_EQ(f[2].type->kind(), Kind::kMap);
  EXPECT_EQ(f[2].type->name(), "map[string]int64");
  EXPECT_EQ(f[2].type->Key(), TypeOf<std::string>());
  EXPECT_EQ(f[2].type->Elem(), TypeOf<int64_t>());
  EXPECT_EQ(f[3].type->kind(), Kind::kArray);
  EXPECT_EQ(f[3].type->Len(), 3u);
  EXPECT_EQ(f[3].type->name(), "[3]uint16");
  EXPECT_FALSE(f[4].exported());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(f[i].position, i);
    // index is a path of positions; a top-level field's path holds only its own position.
    EXPECT_EQ(f[i].index, std::vector<int>{i});
  }
  rtest::Outer probe;
  // offset is the byte distance from the start of the record, checked here against a live object
  // for the counts field.
  EXPECT_EQ(f[2].offset, static_cast<size_t>(reinterpret_cast<char*>(&probe.counts) -
                                             reinterpret_cast<char*>(&probe)));
}

TEST(TypeDesc, MapsKeyedByOtherTypesAreWalkOnly) {
  const TypeDesc* m = TypeOf<std::map<int64_t, std::string>>();
  EXPECT_EQ(m->kind(), Kind::kMap);
  EXPECT_EQ(m->name(), "map[int64]string");
  EXPECT_EQ(m->Key(), TypeOf<int64_t>());
  // Unlike the string-keyed map in Outer, an int64-keyed map is described but reports no storage.
  EXPECT_FALSE(m->HasStorage());
}

TEST(TypeDesc, RecursiveRecordsResolve) {
  const TypeDesc* node = TypeOf<rtest::Node>();
  ASSERT_EQ(node->Fields().size(), 3u);
  EXPECT_EQ(node->Fields()[1].type->name(), "*Node");
  EXPECT_EQ(node->Fields()[1].type->Elem(), node);
  EXPECT_EQ(node->Fields()[2].type->name(), "[]Node");
  EXPECT_EQ(node->Fields()[2].type->Elem(), node);
  // Indirect removes the pointer level, giving back the Node descriptor itself.
  EXPECT_EQ(Indirect(node->Fields()[1].type), node);
}

TEST(TypeDesc, OpsReachValuesThroughAddresses) {
  rtest::Outer o;
  const TypeDesc* t = TypeOf<rtest::Outer>();
  auto* base = reinterpret_cast<char*>(&o);

  const auto& maybe = t->Fields()[1];
  const TypeOps* pops = maybe.type->ops();
  // An empty optional derefs to null; ensure then engages it and returns the Inner inside, so
  // writes through that pointer land in o.maybe.
  EXPECT_EQ(pops->deref(base + maybe.offset), nullptr);
  auto* inner = static_cast<rtest::Inner*>(pops->ensure(base + maybe.offset));
  inner->a = "x";
  EXPECT_EQ(o.maybe->a, "x");

  const auto& counts = t->Fields()[2];
  const TypeOps* mops = counts.type->ops();
  *static_cast<int64_t*>(mops->map_slot(base + counts.offset, "k")) = 7;
  EXPECT_EQ(o.counts.at("k"), 7);
  EXPECT_EQ(mops->map_len(base + counts.offset), 1u);

  std::vector<std::string> list;
  const TypeOps* lops = TypeOf<std::vector<std::string>>()->ops();
  *static_cast<std::string*>(lops->append(&list)) = "a";
  EXPECT_EQ(lops->len(&list), 1u);
  EXPECT_EQ(list[0], "a");
}

TEST(TypeDesc, RecordsAssembledAtRunTimeAreWalkOnly) {
  const TypeDesc* inner = TypeOf<rtest::Inner>();
  const TypeDesc* rec = NewRecord(
      "Event", {{.name = "Inner", .type = inner, .embedded = true},
                {.name = "Extra", .type = SliceOf(TypeOf<std::string>()), .tag = R"(json:"extra")"}});
  // A record assembled at run time has no C++ type behind it, so it can be walked but reports no
  // storage.
  EXPECT_FALSE(rec->HasStorage());
  ASSERT_EQ(rec->Fields().size(), 2u);
  EXPECT_EQ(rec->Fields()[1].position, 1);
  EXPECT_EQ(rec->Fields()[1].type->name(), "[]string");
  EXPECT_EQ(rec->FieldByName("Extra")->tag, R"(json:"extra")");
  EXPECT_EQ(PointerTo(rec)->Elem(), rec);
  // PointerTo returns the same descriptor on each call for the same element.
  EXPECT_EQ(PointerTo(rec), PointerTo(rec));
  // MapOf builds its name from the key's name and the record's given name "Event".
  EXPECT_EQ(MapOf(TypeOf<std::string>(), rec)->name(), "map[string]Event");
}

}  // namespace
}  // namespace reflect
