/*
 * Implements strict UTF-8 decoding and encoding and builds the text forms on it: TrimSpace and
 * AppendQuoted walk input one DecodeRune result at a time, treating a one-byte U+FFFD as an
 * invalid byte, and Unquote reverses the escapes AppendQuoted writes. FormatDuration fills a stack
 * buffer from its end, with FormatFrac handing back the integer part through its reference
 * argument.
 */
#include "base/text.h"

#include <unicode/uchar.h>

namespace base {

char32_t DecodeRune(std::string_view s, int& size) noexcept {
  constexpr char32_t kError = 0xFFFD;
  if (s.empty()) {
    size = 0;
    return kError;
  }
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    size = 1;
    return b0;
  }
  int need;
  char32_t r;
  char32_t min;
  // The lead byte picks the length; 0xC0 and 0xC1 are left out since they could only start
  // overlong two-byte forms, and anything above 0xF4 would exceed U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    size = 1;
    return kError;
  }
  // A truncated sequence reports size 1, so callers resume at the next byte.
  if (s.size() < static_cast<size_t>(need) + 1) {
    size = 1;
    return kError;
  }
  for (int i = 1; i <= need; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) {
      size = 1;
      return kError;
    }
    r = (r << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: E0 80 80 assembles to 0, below 0x800. Surrogates are not scalar
  // values.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    size = 1;
    return kError;
  }
  size = need + 1;
  return r;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool ValidUTF8(std::string_view s) noexcept {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    int n;
    char32_t r = DecodeRune(s.substr(i), n);
    // A real U+FFFD in the input decodes with size 3, so only size 1 signals an error.
    if (r == 0xFFFD && n == 1) return false;
    i += n;
  }
  return true;
}

bool IsPrint(char32_t r) noexcept {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  // Separators, controls, format, private-use, surrogate and unassigned categories fall to
  // default, which is why U+00A0 and U+2028 count as not printable.
  switch (u_charType(static_cast<UChar32>(r))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

bool IsSpace(char32_t r) noexcept {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) noexcept {
  while (!s.empty()) {
    int n;
    char32_t r = DecodeRune(s, n);
    // Stops at the first non-space; an invalid byte also stops, since its U+FFFD is not space.
    if (!(r != 0xFFFD && IsSpace(r))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back to the start of the last sequence.
    size_t start = s.size() - 1;
    // A UTF-8 sequence is at most four bytes, so at most three continuation bytes are stepped
    // over.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    int n;
    char32_t r = DecodeRune(s.substr(start), n);
    // If the decoded sequence does not reach the end, the tail is a stray continuation byte or
    // invalid, so trimming stops there.
    if (start + n != s.size() || r == 0xFFFD || !IsSpace(r)) break;
    s.remove_suffix(n);
  }
  return s;
}

void AppendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  while (!s.empty()) {
    int n;
    char32_t r = DecodeRune(s, n);
    // Each invalid byte is escaped on its own as \xhh and decoding resumes at the next byte.
    if (r == 0xFFFD && n == 1) {
      auto b = static_cast<unsigned char>(s[0]);
      out.append("\\x");
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
      s.remove_prefix(1);
      continue;
    }
    s.remove_prefix(n);
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
      continue;
    }
    if (IsPrint(r)) {
      AppendRune(out, r);
      continue;
    }
    switch (r) {
      case '\a': out.append("\\a"); continue;
      case '\b': out.append("\\b"); continue;
      case '\f': out.append("\\f"); continue;
      case '\n': out.append("\\n"); continue;
      case '\r': out.append("\\r"); continue;
      case '\t': out.append("\\t"); continue;
      case '\v': out.append("\\v"); continue;
      default: break;
    }
    // Remaining C0 controls and DEL get \xhh; for example 0x1F becomes \x1f.
    if (r < ' ' || r == 0x7F) {
      out.append("\\x");
      out.push_back(kHex[(r >> 4) & 0xF]);
      out.push_back(kHex[r & 0xF]);
    } else if (r < 0x10000) {
      out.append("\\u");
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 0xF]);
    } else {
      out.append("\\U");
      for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 0xF]);
    }
  }
  out.push_back('"');
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuoted(out, s);
  return out;
}

std::optional<std::string> Unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  out.reserve(q.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  size_t i = 0;
  while (i < q.size()) {
    char c = q[i];
    // An unescaped quote or a raw newline inside means the text was not one quoted form.
    if (c == '"' || c == '\n') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (++i >= q.size()) return std::nullopt;
    char e = q[i++];
    switch (e) {
      case 'a': out.push_back('\a'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'v': out.push_back('\v'); continue;
      case '\\': out.push_back('\\'); continue;
      case '"': out.push_back('"'); continue;
      default: break;
    }
    // Octal takes the escape letter as its first digit plus two more, so \101 is three digits
    // giving 65.
    int digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : (e >= '0' && e <= '7') ? 2 : -1;
    if (digits < 0 || i + digits > q.size()) return std::nullopt;
    uint32_t v = 0;
    if (e >= '0' && e <= '7') {
      v = e - '0';
      for (int k = 0; k < 2; ++k, ++i) {
        if (q[i] < '0' || q[i] > '7') return std::nullopt;
        v = v * 8 + (q[i] - '0');
      }
      // Three octal digits reach 511; anything above 255 does not fit a byte, as with \777.
      if (v > 255) return std::nullopt;
      out.push_back(static_cast<char>(v));
      continue;
    }
    for (int k = 0; k < digits; ++k, ++i) {
      int h = hex(q[i]);
      if (h < 0) return std::nullopt;
      v = v * 16 + h;
    }
    if (e == 'x') {
      out.push_back(static_cast<char>(v));
    } else {
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
      AppendRune(out, v);
    }
  }
  return out;
}

namespace {

// Writes v / 10^prec with the fraction's trailing zeros (and a bare point)
// removed, at the end of buf; returns the new start.
char* FormatFrac(char* end, uint64_t& v, int prec) {
  // Digits are taken from the low end and zeros skipped until the first nonzero one: for v =
  // 62500000000 and prec 9 only ".5" is written and v leaves as 62.
  char* p = end;
  bool printed = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    printed = printed || digit != 0;
    if (printed) *--p = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (printed) *--p = '.';
  return p;
}

char* FormatInt(char* end, uint64_t v) {
  char* p = end;
  if (v == 0) {
    *--p = '0';
    return p;
  }
  while (v > 0) {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  bool neg = ns < 0;
  // Negating in unsigned arithmetic also handles the most negative count, whose magnitude does not
  // fit int64_t.
  uint64_t u = neg ? uint64_t(0) - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  // The longest result, for the most negative count, is -2562047h47m16.854775808s, 25 bytes.
  char buf[40];
  char* end = buf + sizeof buf;
  char* p = end;
  // Below one second the unit is chosen by size and the fraction has up to prec digits; 1100 ns
  // gives prec 3, fraction .1 and integer 1.
  if (u < 1'000'000'000) {
    const char* unit;
    int prec;
    if (u < 1'000) {
      unit = "ns", prec = 0;
    } else if (u < 1'000'000) {
      unit = "\xC2\xB5s", prec = 3;
    } else {
      unit = "ms", prec = 6;
    }
    std::string_view us(unit);
    p -= us.size();
    us.copy(p, us.size());
    p = FormatFrac(p, u, prec);
    p = FormatInt(p, u);
  } else {
    *--p = 's';
    p = FormatFrac(p, u, 9);
    p = FormatInt(p, u % 60);
    u /= 60;
    // Zero minutes are printed once hours exist, as in 1h0m3s, and hours are not reduced further.
    if (u > 0) {
      *--p = 'm';
      p = FormatInt(p, u % 60);
      u /= 60;
      if (u > 0) {
        *--p = 'h';
        p = FormatInt(p, u);
      }
    }
  }
  if (neg) *--p = '-';
  return std::string(p, end);
}

std::string_view BaseName(std::string_view path) noexcept {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
  return path;
}

}  // namespace base
