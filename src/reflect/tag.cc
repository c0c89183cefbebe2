/*
 * Parses field annotations with one scanner, ScanPair, used two ways: Tag::Parse fails at the
 * first malformed pair and unquotes and splits every value, while LookupTag stops quietly and
 * unquotes only the matching value. Values split into a name and options at commas, and String
 * writes the pairs back in the same quoted form.
 */
#include "reflect/tag.h"

#include "base/text.h"

namespace reflect {
namespace {

// One step over the annotation text: the next key and its quoted value.
struct Scanned {
  std::string_view key;
  std::string_view quoted;  // with its quotes
};

enum class ScanResult { kPair, kEnd, kError };

// Scans the next pair of `text` (advancing it). On an error, `err` says why.
ScanResult ScanPair(std::string_view& text, Scanned& out, const char** err) {
  // Only spaces separate pairs; a tab or other control character before a key gives a zero-length
  // key and an error.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  text.remove_prefix(i);
  if (text.empty()) return ScanResult::kEnd;
  i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) > ' ' && text[i] != ':' &&
         text[i] != '"' && text[i] != 0x7f) {
    ++i;
  }
  // E.g. :"x" or "json":"x" stop here with no key characters.
  if (i == 0) {
    *err = "bad syntax for struct tag key";
    return ScanResult::kError;
  }
  // json:"a" b fails here on its second pair, since b runs to the end with no colon.
  if (i >= text.size() || text[i] != ':') {
    *err = "bad syntax for struct tag pair";
    return ScanResult::kError;
  }
  if (i + 1 >= text.size() || text[i + 1] != '"') {
    *err = "bad syntax for struct tag value";
    return ScanResult::kError;
  }
  out.key = text.substr(0, i);
  text.remove_prefix(i + 1);
  // j starts past the opening quote; a backslash skips the character after it, so an escaped quote
  // does not close the value, and a trailing backslash runs j past the end into the error below.
  size_t j = 1;
  while (j < text.size() && text[j] != '"') {
    if (text[j] == '\\') ++j;
    ++j;
  }
  if (j >= text.size()) {
    *err = "bad syntax for struct tag value";
    return ScanResult::kError;
  }
  // No blank is required after the closing quote before the next key.
  out.quoted = text.substr(0, j + 1);
  text.remove_prefix(j + 1);
  return ScanResult::kPair;
}

}  // namespace

std::pair<std::string_view, std::string_view> SplitTagValue(std::string_view value) noexcept {
  size_t comma = value.find(',');
  if (comma == std::string_view::npos) return {value, {}};
  return {value.substr(0, comma), value.substr(comma + 1)};
}

bool TagOptionsContain(std::string_view options, std::string_view opt) noexcept {
  while (!options.empty()) {
    size_t comma = options.find(',');
    std::string_view cur = options.substr(0, comma);
    if (cur == opt) return true;
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return false;
}

bool TagPair::HasOption(std::string_view opt) const noexcept {
  for (const auto& o : options) {
    if (o == opt) return true;
  }
  return false;
}

std::string TagPair::Value() const {
  std::string v = name;
  for (const auto& o : options) {
    v.push_back(',');
    v += o;
  }
  return v;
}

base::ErrorOr<Tag> Tag::Parse(std::string_view text) {
  Tag tag;
  std::string_view rest = text;
  for (;;) {
    Scanned s;
    const char* why = nullptr;
    auto r = ScanPair(rest, s, &why);
    if (r == ScanResult::kEnd) break;
    if (r == ScanResult::kError) {
      return base::Errorf("{} in {}", why, base::Quote(text));
    }
    auto value = base::Unquote(s.quoted);
    if (!value) {
      return base::Errorf("bad syntax for struct tag value {} in {}", s.quoted, base::Quote(text));
    }
    TagPair pair;
    pair.key = std::string(s.key);
    auto [name, opts] = SplitTagValue(*value);
    pair.name = std::string(name);
    // Without a comma options stay empty; with one, every piece is kept, empty ones too: "a,"
    // gives name a and options {""}, and ",omitempty" gives name "" and {omitempty}.
    if (value->find(',') != std::string::npos) {
      while (true) {
        size_t comma = opts.find(',');
        pair.options.emplace_back(opts.substr(0, comma));
        if (comma == std::string_view::npos) break;
        opts.remove_prefix(comma + 1);
      }
    }
    tag.pairs_.push_back(std::move(pair));
  }
  return tag;
}

const TagPair* Tag::Get(std::string_view key) const noexcept {
  for (const auto& p : pairs_) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

TagPair* Tag::Get(std::string_view key) noexcept {
  for (auto& p : pairs_) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

std::string Tag::String() const {
  std::string out;
  for (const auto& p : pairs_) {
    if (!out.empty()) out.push_back(' ');
    out += p.key;
    out.push_back(':');
    base::AppendQuoted(out, p.Value());
  }
  return out;
}

std::optional<std::string> LookupTag(std::string_view text, std::string_view key) {
  for (;;) {
    Scanned s;
    const char* why = nullptr;
    // Any stop before the key is found, at the end or at a malformed pair, gives nothing; pairs
    // after the match are never scanned.
    if (ScanPair(text, s, &why) != ScanResult::kPair) return std::nullopt;
    if (s.key == key) return base::Unquote(s.quoted);
  }
}

}  // namespace reflect
