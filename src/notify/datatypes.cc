/*
 * Derives data-lake names: TableName turns a log type into its table name, and DataTypeFromS3Key
 * maps the first component of an object key to its data type.
 */
#include "notify/datatypes.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace harlunedb {

std::string TableName(std::string_view log_type) {
  std::string name(log_type);
  // One pass replaces dots and notes any non-ASCII byte, so pure-ASCII names skip ICU.
  bool ascii = true;
  for (char& c : name) {
    if (c == '.') c = '_';
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  if (ascii) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
  }
  // Non-ASCII names get full ICU lower-casing in the root locale, which can change the byte
  // length, so the result is built in a new string.
  std::string lower;
  icu::UnicodeString::fromUTF8(name).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}

}  // namespace harlunedb

namespace ddl {

base::ErrorOr<harlunedb::DataType> DataTypeFromS3Key(std::string_view key) {
  // Only the first '/' matters: "logs/" gives LogData, while a key without a slash is a parse
  // error.
  size_t slash = key.find('/');
  if (slash == std::string_view::npos) {
    return base::Errorf("DataTypeFromS3Key failed parse on: {}", key);
  }
  std::string_view first = key.substr(0, slash);
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"logs", "LogData"},          {"rules", "RuleMatches"},      {"signals", "Signals"},
      {"monitoring", "System"},     {"rule_errors", "RuleErrors"}, {"cloud_security", "CloudSecurity"},
  };
  for (const auto& [prefix, type] : kTypes) {
    // The comparison is exact and case-sensitive, so "Logs" and a leading slash (empty first part)
    // find nothing.
    if (first == prefix) return harlunedb::DataType(type);
  }
  return base::Errorf("DataTypeFromS3Key cannot find data type from: {}", key);
}

}  // namespace ddl
