/*
 * Turns any UTF-8 field name into a column-safe ASCII name. A name that passes the byte-table
 * check in IsSafeName comes back untouched. Any other name goes through Normalize one character at
 * a time. Normalize spells out a leading digit or dash and the table symbols as words. It
 * transliterates other letters with a per-thread clone of one shared ICU transliterator, backed by
 * a bounded per-thread cache. Everything else becomes "_".
 */
#include "columns/names.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "base/text.h"

namespace columns {
namespace {

constexpr std::array<std::string_view, 10> kDigitWords = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
};

// Symbols that keep their meaning in a column name as a word.
std::string_view SymbolWord(char32_t r) noexcept {
  switch (r) {
    case '@': return "at_sign";
    case ',': return "comma";
    case '`': return "backtick";
    case '\'': return "apostrophe";
    case '$': return "dollar_sign";
    case '*': return "asterisk";
    case '&': return "ampersand";
    case '!': return "exclamation";
    case '%': return "percent";
    case '+': return "plus";
    case '/': return "slash";
    case '\\': return "backslash";
    case '#': return "hash";
    case '~': return "tilde";
    case '=': return "eq";
    default: return {};
  }
}

constexpr bool IsASCIILetter(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool IsASCIIDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

// Bytes allowed unchanged as the first character of a name and elsewhere.
struct SafeChars {
  std::array<bool, 256> first{};
  std::array<bool, 256> rest{};
};
// Computed at compile time; bytes 0x80 and above are rejected in both tables, so any non-ASCII
// name goes through Normalize.
constexpr SafeChars kSafeChars = [] {
  SafeChars t;
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<unsigned char>(c);
    t.first[u] = IsASCIILetter(u) || u == '_';
    t.rest[u] = t.first[u] || IsASCIIDigit(u) || u == '-';
  }
  return t;
}();

// The shared "Any-Latin; Latin-ASCII" transliterator. ICU transliterators
// keep internal state while they work, so each thread uses its own clone of
// this prototype; the prototype itself is never used to transliterate.
const icu::Transliterator& Prototype() {
  // Runs once even with concurrent first callers; a failed creation ends the process rather than
  // returning.
  static const icu::Transliterator* proto = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Transliterator* t = icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Any-Latin; Latin-ASCII"), UTRANS_FORWARD, status);
    if (U_FAILURE(status) || t == nullptr) {
      std::fprintf(stderr, "columns: cannot create the ASCII transliterator: %s\n",
                   u_errorName(status));
      std::abort();
    }
    return t;
  }();
  return *proto;
}

class Transliteration {
 public:
  // The ASCII rendering of one letter, or "" when there is none.
  const std::string& Of(char32_t r) {
    auto it = cache_.find(r);
    if (it != cache_.end()) return it->second;
    // Clearing the whole map at 4096 letters caps the memory each thread keeps.
    if (cache_.size() >= kMaxCached) cache_.clear();
    return cache_.emplace(r, Compute(r)).first->second;
  }

 private:
  static constexpr size_t kMaxCached = 4096;

  std::string Compute(char32_t r) {
    if (!translit_) translit_.reset(Prototype().clone());
    icu::UnicodeString text(static_cast<UChar32>(r));
    translit_->transliterate(text);
    std::string out;
    text.toUTF8String(out);
    for (unsigned char c : out) {
      // A rendering that keeps any non-ASCII byte is cached as "", which AppendLetter turns into
      // "_".
      if (c >= 0x80) return std::string();  // no full ASCII rendering
    }
    return out;
  }

  std::unique_ptr<icu::Transliterator> translit_;
  std::unordered_map<char32_t, std::string> cache_;
};

void AppendLetter(std::string& out, char32_t r) {
  // thread_local gives each thread its own transliterator and cache, so no locking is needed.
  thread_local Transliteration translit;
  const std::string& ascii = translit.Of(r);
  // A rendering that is only an apostrophe also becomes "_", so no stray "'" reaches a name.
  if (ascii.empty() || ascii == "'") {
    out.push_back('_');
  } else {
    out += ascii;
  }
}

void Normalize(std::string_view name, std::string& out) {
  out.clear();
  out.reserve(name.size() + 8);
  bool first = true;
  while (!name.empty()) {
    int size = 0;
    // An invalid byte is consumed as one character and becomes one "_": an invalid byte between
    // "a" and "b" gives "a_b".
    char32_t r = base::DecodeRune(name, size);
    name.remove_prefix(static_cast<size_t>(size));
    const bool last = name.empty();

    if (r < 0x80 && IsASCIILetter(static_cast<unsigned char>(r))) {
      out.push_back(static_cast<char>(r));
    } else if (r < 0x80 && IsASCIIDigit(static_cast<unsigned char>(r))) {
      // Only a leading digit is spelled out: "1st" -> "one_st", "9" -> "nine_", "0x10" ->
      // "zero_x10".
      if (first) {
        out += kDigitWords[r - '0'];
        out.push_back('_');
      } else {
        out.push_back(static_cast<char>(r));
      }
    } else if (r == '_') {
      out.push_back('_');
    } else if (r == '-') {
      out += first ? "dash_" : "-";
    } else if (std::string_view word = SymbolWord(r); !word.empty()) {
      // Each symbol word brings its own underscores except at the edges: "a@b" -> "a_at_sign_b",
      // "x@@y" -> "x_at_sign__at_sign_y", "@" -> "at_sign".
      if (!first) out.push_back('_');
      out += word;
      if (!last) out.push_back('_');
    } else if (r >= 0x80 && u_isalpha(static_cast<UChar32>(r))) {
      AppendLetter(out, r);
    } else {
      out.push_back('_');
    }
    first = false;
  }
}

}  // namespace

bool IsSafeName(std::string_view name) noexcept {
  if (name.empty()) return true;
  if (!kSafeChars.first[static_cast<unsigned char>(name[0])]) return false;
  for (size_t i = 1; i < name.size(); ++i) {
    if (!kSafeChars.rest[static_cast<unsigned char>(name[i])]) return false;
  }
  return true;
}

std::string NormalizeName(std::string name) {
  // A safe name keeps its moved-in buffer, with no copy.
  if (IsSafeName(name)) return name;
  std::string out;
  Normalize(name, out);
  return out;
}

std::string_view NormalizeNameTo(std::string_view name, std::string& scratch) {
  // Otherwise the returned view points into scratch and stays valid only until scratch changes.
  if (IsSafeName(name)) return name;
  Normalize(name, scratch);
  return scratch;
}

}  // namespace columns
