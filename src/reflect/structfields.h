// The questions several parts of the schema core ask of a record field: its
// JSON name, whether validation requires it, and a record's flattened field
// list.
#pragma once

#include "base/error.h"
#include "reflect/type.h"

#include <string>
#include <vector>

namespace structfields {

// The field's JSON name: its "json" name when the annotation has one (even
// an empty one: json:",omitempty" gives ""), "" for json:"-", the field's
// own name without a "json" key. An annotation that does not parse is an
// error.
base::ErrorOr<std::string> FieldNameJSON(const reflect::FieldDesc& field);

// The annotation has a "validate" key whose value nowhere holds "omitempty".
bool IsRequired(const reflect::FieldDesc& field);

// Appends the record's fields in declaration order, an embedded field
// replaced by the flattened fields of its own type (recursively), fields
// that are not exported left out; references are followed first, and a type
// that is not a record appends nothing. The appended copies carry index
// paths from `t`. A record type already being flattened (a record embedding
// itself through references) is not entered again.
std::vector<reflect::FieldDesc> appendStructFields(std::vector<reflect::FieldDesc> fields,
                                                   const reflect::TypeDesc* t);

}  // namespace structfields
