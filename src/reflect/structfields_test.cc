/*
 * Tests the field helpers: annotation cases run on a bare descriptor built by FieldWithTag, and
 * the flattening cases check names, order and index paths over declared records and one assembled
 * at run time.
 */
#include "reflect/structfields.h"

#include <gtest/gtest.h>

namespace sftest {

struct Meta {
  std::string Source;
  std::string Region;
};
VOLRUN_RECORD(Meta, VOLRUN_FIELD(Source, R"(json:"source")"), VOLRUN_FIELD(Region, ""))

struct Event {
  std::string Name;
  Meta meta;
  int64_t internal = 0;
  std::unique_ptr<Meta> Extra;
  std::string Last;
};
// Positions: Name 0, meta 1, internal 2, Extra 3, Last 4; Extra is not embedded, so it stays one
// field although it refers to a record.
VOLRUN_RECORD(Event, VOLRUN_FIELD(Name, ""), VOLRUN_EMBED(meta, ""), VOLRUN_PRIVATE(internal, ""),
              VOLRUN_FIELD(Extra, ""), VOLRUN_FIELD(Last, ""))

struct ByRef {
  std::unique_ptr<Event> ev;
  std::string Own;
};
VOLRUN_RECORD(ByRef, VOLRUN_EMBED(ev, ""), VOLRUN_FIELD(Own, ""))

}  // namespace sftest

namespace structfields {
namespace {

reflect::FieldDesc FieldWithTag(std::string tag) {
  reflect::FieldDesc f;
  f.name = "Name";
  f.tag = std::move(tag);
  return f;
}

// json:"-," still yields "" because its name part is "-"; an empty annotation parses to no pairs,
// so the field's own name comes back.
TEST(FieldNameJSON, Cases) {
  struct Case {
    const char* tag;
    const char* want;
  } cases[] = {
      {"", "Name"},
      {R"(json:"name,omitempty")", "name"},
      {R"(json:"-")", ""},
      {R"(json:",omitempty")", ""},
      {R"(validate:"required")", "Name"},
      {R"(json:"-,")", ""},
  };
  for (const auto& c : cases) {
    auto got = FieldNameJSON(FieldWithTag(c.tag));
    ASSERT_TRUE(got.ok()) << c.tag;
    EXPECT_EQ(*got, c.want) << c.tag;
  }
  EXPECT_FALSE(FieldNameJSON(FieldWithTag(R"(json:"name)")).ok());
}

TEST(IsRequired, Cases) {
  EXPECT_TRUE(IsRequired(FieldWithTag(R"(validate:"required")")));
  EXPECT_TRUE(IsRequired(FieldWithTag(R"(json:"x" validate:"required,min=1")")));
  // omitempty before or after required makes the field optional either way.
  EXPECT_FALSE(IsRequired(FieldWithTag(R"(validate:"omitempty,required")")));
  EXPECT_FALSE(IsRequired(FieldWithTag(R"(validate:"required,omitempty")")));
  EXPECT_FALSE(IsRequired(FieldWithTag(R"(json:"x")")));
}

std::vector<std::string> Names(const std::vector<reflect::FieldDesc>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.name);
  return out;
}

TEST(AppendStructFields, FlattensEmbeddedAndDropsUnexported) {
  auto fields = appendStructFields({}, reflect::TypeOf<sftest::Event>());
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"Name", "Source", "Region", "Extra", "Last"}));
  // Source sits at position 0 inside meta, which is position 1 in Event; the flattened copy keeps
  // Meta's annotation.
  EXPECT_EQ(fields[1].index, (std::vector<int>{1, 0}));
  EXPECT_EQ(fields[4].index, (std::vector<int>{4}));
  EXPECT_EQ(fields[1].tag, R"(json:"source")");
}

TEST(AppendStructFields, FollowsReferencesAndAppends) {
  auto fields = appendStructFields({}, reflect::PointerTo(reflect::TypeOf<sftest::ByRef>()));
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"Name", "Source", "Region", "Extra", "Last", "Own"}));
  // Region: ev is 0 in ByRef, meta 1 in Event, Region 1 in Meta; the embedded unique_ptr is
  // followed through Indirect.
  EXPECT_EQ(fields[2].index, (std::vector<int>{0, 1, 1}));
  EXPECT_TRUE(appendStructFields({}, reflect::TypeOf<std::string>()).empty());
  auto more = appendStructFields(std::move(fields), reflect::TypeOf<sftest::Meta>());
  // Six fields already present plus Meta's two: the input vector is kept and appended to.
  EXPECT_EQ(more.size(), 8u);
}

TEST(AppendStructFields, WalksRecordsAssembledAtRunTime) {
  const reflect::TypeDesc* rec = reflect::NewRecord(
      "Schema", {{.name = "Event", .type = reflect::TypeOf<sftest::Meta>(), .embedded = true},
                 {.name = "Tags", .type = reflect::SliceOf(reflect::TypeOf<std::string>())},
                 {.name = "self", .type = reflect::TypeOf<std::string>(), .pkg_path = "x"}});
  // The embedded field named Event has type Meta, so Meta's fields appear; self has a pkg_path, so
  // it is dropped.
  EXPECT_EQ(Names(appendStructFields({}, rec)), (std::vector<std::string>{"Source", "Region", "Tags"}));
}

}  // namespace
}  // namespace structfields
