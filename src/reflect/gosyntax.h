// Source-like dumps of described values, for messages that show a whole
// record (the %#v form):
//   S3Notification{Records:[]S3EventRecord{S3EventRecord{EventVersion:"2.0", ...}}}
// Texts are quoted with backslash escapes, absent references print as nil,
// records without described fields as Name{}.
#pragma once

#include <string>

#include "reflect/type.h"

namespace reflect {

std::string GoSyntax(const TypeDesc* type, const void* value);

template <class T>
std::string GoSyntax(const T& value) {
  return GoSyntax(TypeOf<T>(), &value);
}

}  // namespace reflect
