/*
 * Parses JSON text into Value trees and writes JSON strings. Parse runs a recursive-descent Parser
 * with a single cursor; each step advances pos_ past what it reads, and a failure names the offset
 * where it stopped. Numbers become doubles, and objects keep member order and duplicate keys.
 * AppendString escapes text for output, and AppendStringMap builds objects from it.
 */
#include "aws/jsonlite.h"

#include "base/text.h"

#include <cctype>
#include <cstdlib>

namespace aws::json {

// Two passes, so an exact match wins over an earlier case-insensitive one: with members "Code"
// then "code", Find("code") returns the second.
const Value* Value::Find(std::string_view name) const {
  const Object* o = AsObject();
  if (!o) return nullptr;
  for (const auto& [k, member] : *o) {
    if (k == name) return &member;
  }
  auto iequal = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) !=
          std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    }
    return true;
  };
  for (const auto& [k, member] : *o) {
    if (iequal(k, name)) return &member;
  }
  return nullptr;
}

std::string Value::GetString(std::string_view name) const {
  const Value* m = Find(name);
  if (!m || !m->String()) return "";
  return *m->String();
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // The whole input has to be consumed, so "{} x" fails with the offset of the x.
  base::ErrorOr<Value> Document() {
    Value v;
    if (auto err = ParseValue(v, 0)) return err;
    SkipSpace();
    if (pos_ != s_.size()) return Fail("invalid character after top-level value");
    return v;
  }

 private:
  base::Error Fail(std::string_view what) {
    return base::Errorf("json: {} at offset {}", what, pos_);
  }
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' ||
                                s_[pos_] == '\r'))
      ++pos_;
  }
  // Matches a plain prefix with no check of the following byte; whatever remains is judged by the
  // caller's next step.
  bool Literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  base::Error ParseValue(Value& out, int depth) {
    // Depth rises by one per nested container and stops recursion from growing the stack without
    // bound: a 1 inside 65 nested arrays sits at depth 65 and is rejected.
    if (depth > 64) return Fail("nesting too deep");
    SkipSpace();
    if (pos_ >= s_.size()) return Fail("unexpected end of input");
    char c = s_[pos_];
    if (c == '{') {
      ++pos_;
      // out is assigned only once the whole container is read, so on error it keeps its previous
      // value.
      auto obj = std::make_shared<Object>();
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        out.v = obj;
        return {};
      }
      for (;;) {
        SkipSpace();
        // Keys have to be strings; a trailing comma such as {"a":1,} fails here with "expected
        // string".
        std::string key;
        if (auto err = ParseString(key)) return err;
        SkipSpace();
        if (pos_ >= s_.size() || s_[pos_] != ':') return Fail("expected ':'");
        ++pos_;
        Value member;
        if (auto err = ParseValue(member, depth + 1)) return err;
        obj->emplace_back(std::move(key), std::move(member));
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < s_.size() && s_[pos_] == '}') {
          ++pos_;
          break;
        }
        return Fail("expected ',' or '}'");
      }
      out.v = obj;
      return {};
    }
    if (c == '[') {
      ++pos_;
      auto arr = std::make_shared<Array>();
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        out.v = arr;
        return {};
      }
      // After a comma, ParseValue is required, so a trailing comma before ']' fails with "invalid
      // character".
      for (;;) {
        Value item;
        if (auto err = ParseValue(item, depth + 1)) return err;
        arr->push_back(std::move(item));
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < s_.size() && s_[pos_] == ']') {
          ++pos_;
          break;
        }
        return Fail("expected ',' or ']'");
      }
      out.v = arr;
      return {};
    }
    if (c == '"') {
      std::string str;
      if (auto err = ParseString(str)) return err;
      out.v = std::move(str);
      return {};
    }
    if (Literal("true")) {
      out.v = true;
      return {};
    }
    if (Literal("false")) {
      out.v = false;
      return {};
    }
    if (Literal("null")) {
      out.v = nullptr;
      return {};
    }
    // Takes any run of digits, dots, signs and e/E, then requires strtod to consume all of it:
    // "1e-3" gives 0.001, while "1-2" is scanned as one run and fails as an invalid number.
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      size_t start = pos_;
      if (s_[pos_] == '-') ++pos_;
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) ||
                                  s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E' ||
                                  s_[pos_] == '+' || s_[pos_] == '-'))
        ++pos_;
      std::string num(s_.substr(start, pos_ - start));
      char* end = nullptr;
      double d = std::strtod(num.c_str(), &end);
      if (end != num.c_str() + num.size()) return Fail("invalid number");
      out.v = d;
      return {};
    }
    return Fail("invalid character");
  }

  // Reads exactly four hex digits, most significant first, in either case: "00E9" gives 0xE9.
  base::Error ParseHex4(uint32_t& cp) {
    if (pos_ + 4 > s_.size()) return Fail("bad \\u escape");
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      char h = s_[pos_++];
      cp <<= 4;
      if (h >= '0' && h <= '9') cp |= h - '0';
      else if (h >= 'a' && h <= 'f') cp |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') cp |= h - 'A' + 10;
      else return Fail("bad \\u escape");
    }
    return {};
  }

  base::Error ParseString(std::string& out) {
    if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("expected string");
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) return Fail("unterminated string");
      char c = s_[pos_++];
      if (c == '"') return {};
      // Raw bytes below 0x20 are rejected; bytes from 0x80 up are copied as they are, with no
      // UTF-8 check.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) return Fail("unterminated string");
      char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (auto err = ParseHex4(cp)) return err;
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
            size_t save = pos_;
            pos_ += 2;
            uint32_t lo = 0;
            if (auto err = ParseHex4(lo)) return err;
            if (lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              pos_ = save;
            }
          }
          base::AppendRune(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          return Fail("invalid escape");
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

base::ErrorOr<Value> Parse(std::string_view text) { return Parser(text).Document(); }

void AppendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
      }
      if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    int size = 0;
    char32_t r = base::DecodeRune(s.substr(i), size);
    // U+FFFD with a size of 1 marks one invalid byte, which is replaced by the escape. A real
    // U+FFFD in the input decodes with a size of 3 and is copied raw.
    if (r == 0xFFFD && size == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, size));
    }
    i += size;
  }
  out.push_back('"');
}

// std::map iterates in ascending key order, and commas go only between members.
void AppendStringMap(std::string& out, const std::map<std::string, std::string>& m) {
  out.push_back('{');
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out.push_back(',');
    first = false;
    AppendString(out, k);
    out.push_back(':');
    AppendString(out, v);
  }
  out.push_back('}');
}

}  // namespace aws::json
