/*
 * Reads record-field facts from descriptors: the JSON name through the strict annotation parse,
 * the required flag through the lenient lookup, and a flattened field list built by a recursive
 * walk that carries index paths down.
 */
#include "reflect/structfields.h"

#include "reflect/tag.h"

#include <algorithm>

namespace structfields {

base::ErrorOr<std::string> FieldNameJSON(const reflect::FieldDesc& field) {
  auto tag = reflect::Tag::Parse(field.tag);
  if (!tag.ok()) return tag.error();
  const reflect::TagPair* json = tag->Get("json");
  if (json == nullptr) return field.name;
  if (json->name == "-") return std::string();
  return json->name;
}

bool IsRequired(const reflect::FieldDesc& field) {
  auto value = reflect::LookupTag(field.tag, "validate");
  return value && value->find("omitempty") == std::string::npos;
}

namespace {

void Append(std::vector<reflect::FieldDesc>& out, const reflect::TypeDesc* t,
            const std::vector<int>& prefix, std::vector<const reflect::TypeDesc*>& path) {
  t = reflect::Indirect(t);
  if (t == nullptr || t->kind() != reflect::Kind::kStruct) return;
  // path holds only the records on the current descent, so a record reached through two sibling
  // fields is flattened twice.
  if (std::find(path.begin(), path.end(), t) != path.end()) return;
  path.push_back(t);
  for (const auto& f : t->Fields()) {
    std::vector<int> index = prefix;
    index.push_back(f.position);
    // Tested before exported, so an unexported embedded record still adds its fields; e.g.
    // Event.meta at position 1 gives Source the index {1,0}.
    if (f.embedded) {
      Append(out, f.type, index, path);
      continue;
    }
    if (!f.exported()) continue;
    reflect::FieldDesc copy = f;
    copy.index = std::move(index);
    out.push_back(std::move(copy));
  }
  path.pop_back();
}

}  // namespace

std::vector<reflect::FieldDesc> appendStructFields(std::vector<reflect::FieldDesc> fields,
                                                   const reflect::TypeDesc* t) {
  std::vector<const reflect::TypeDesc*> path;
  Append(fields, t, {}, path);
  return fields;
}

}  // namespace structfields
