// Field annotations: blank-separated key:"value" pairs, as in
//   json:"resourceId,omitempty" harlune:"aws_arn" validate:"required"
// A value may hold backslash escapes (\" \\ \n \t \xhh \uhhhh ...); it is
// split at its commas into a name (before the first comma) and options.
#pragma once

#include "base/error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reflect {

struct TagPair {
  std::string key;
  std::string name;                  // value up to the first comma
  std::vector<std::string> options;  // the rest of the value, split at commas

  bool HasOption(std::string_view opt) const noexcept;
  // The whole value: name and options joined with commas.
  std::string Value() const;
};

class Tag {
 public:
  // Strict parse: a key without colon, a value without quotes, a value
  // without its closing quote or with a bad escape is an error.
  static base::ErrorOr<Tag> Parse(std::string_view text);

  const std::vector<TagPair>& pairs() const noexcept { return pairs_; }
  std::vector<TagPair>& pairs() noexcept { return pairs_; }
  // The first pair with the key, or null.
  const TagPair* Get(std::string_view key) const noexcept;
  TagPair* Get(std::string_view key) noexcept;
  // The pairs written back: key:"value" separated by one blank, values
  // quoted with backslash escapes.
  std::string String() const;

 private:
  std::vector<TagPair> pairs_;
};

// The value under `key`, read leniently the way the codec reads annotations:
// pairs are scanned in order and scanning stops quietly at the first pair
// that does not follow the format. Nothing when the key is not found.
std::optional<std::string> LookupTag(std::string_view text, std::string_view key);

// Splits an annotation value at its first comma: {name, options text}.
std::pair<std::string_view, std::string_view> SplitTagValue(std::string_view value) noexcept;
// True when the comma-separated `options` hold `opt`.
bool TagOptionsContain(std::string_view options, std::string_view opt) noexcept;

}  // namespace reflect
