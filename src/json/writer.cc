/*
 * Turns values into JSON text in one growable char buffer: token methods reserve room, write at
 * the returned address and advance len_, with Grow reallocating when room runs out. Strings go
 * through WriteQuoted, which copies runs of ordinary bytes in bulk, using 16-byte SSE2 scans when
 * available and per-byte tables otherwise, and escapes the rest. Containers keep a stack in first_
 * that tells field and element calls whether to write a comma and how deep to indent, so each
 * Start needs its matching End. Failures such as NaN go to the error slot, not the buffer.
 */
#include "json/writer.h"

#include "base/text.h"
#include "json/codec.h"

#include <algorithm>
#include <charconv>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>

namespace json {

Attachable::~Attachable() = default;

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: copy; 1: escape; 2: non-ASCII (HTML mode looks at the sequence).
struct EscapeTables {
  uint8_t plain[256];
  uint8_t html[256];
  EscapeTables() {
    for (int i = 0; i < 256; ++i) {
      plain[i] = (i < 0x20 || i == '"' || i == '\\') ? 1 : 0;
      // Plain output never has class 2, so bytes from 0x80 up are copied there; HTML mode decodes
      // them as UTF-8 to find invalid bytes and U+2028, U+2029.
      html[i] = plain[i] || i == '<' || i == '>' || i == '&' ? 1 : (i >= 0x80 ? 2 : 0);
    }
  }
};
// Built once during static initialisation; the scanners index it with any byte value, so each
// table needs all 256 entries.
const EscapeTables kTables;

void AppendEscape(std::string& out, unsigned char b) {
  switch (b) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    default: break;
  }
  out.append("\\u00");
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

}  // namespace

Writer::Writer(const Config& cfg, size_t initial_capacity)
    : cfg_(&cfg), indent_(cfg.options().indent), html_(cfg.options().escape_html) {
  // At least 64 bytes, so small first tokens do not reallocate at once.
  cap_ = std::max<size_t>(initial_capacity, 64);
  data_ = std::make_unique<char[]>(cap_);
}

void Writer::Grow(size_t n) {
  // Doubles, or grows to exactly what is needed when that is more: cap 64, len 60, n 100 gives
  // 160. Addresses returned by an earlier Reserve are stale afterwards.
  size_t cap = std::max(cap_ * 2, len_ + n);
  auto bigger = std::make_unique<char[]>(cap);
  if (len_) std::memcpy(bigger.get(), data_.get(), len_);
  data_ = std::move(bigger);
  cap_ = cap;
}

void Writer::Reset() noexcept {
  len_ = 0;
  first_.clear();
}

void Writer::SetError(base::Error err) {
  if (!err_) err_ = std::move(err);
}

void Writer::WriteInt64(int64_t v) {
  // 24 bytes hold the longest 64-bit integer text: 20 digits, or 19 digits and a minus sign.
  char* p = Reserve(24);
  len_ += static_cast<size_t>(std::to_chars(p, p + 24, v).ptr - p);
}

void Writer::WriteUint64(uint64_t v) {
  char* p = Reserve(24);
  len_ += static_cast<size_t>(std::to_chars(p, p + 24, v).ptr - p);
}

namespace {

template <class T>
void AppendFloat(Writer& w, T v) {
  if (std::isnan(v) || std::isinf(v)) {
    w.SetError(base::Errorf("unsupported value: {}", std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf")));
    return;
  }
  char tmp[64];
  T a = std::fabs(v);
  std::to_chars_result r;
  // Zero and magnitudes in [1e-6, 1e21) use fixed notation, so 0.000001 prints plainly while
  // 0.0000001 becomes 1e-07; to_chars without a precision gives the shortest text that reads back
  // to the same value.
  if (a != 0 && (a < T(1e-6) || a >= T(1e21))) {
    r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific);
  } else {
    r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed);
  }
  w.WriteRaw(std::string_view(tmp, static_cast<size_t>(r.ptr - tmp)));
}

}  // namespace

void Writer::WriteFloat64(double v) { AppendFloat(*this, v); }
void Writer::WriteFloat32(float v) { AppendFloat(*this, v); }

void Writer::WriteString(std::string_view s) {
  if (html_) {
    WriteStringHTML(s);
  } else {
    WriteStringPlain(s);
  }
}

namespace {

#if defined(__SSE2__)
// Bit i set when byte i of `v` needs a look (see ScanSafe).
template <bool kHTML>
inline int NeedsLook(__m128i v) {
  const __m128i space = _mm_set1_epi8(0x20);
  __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                             _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  __m128i below = _mm_cmplt_epi8(v, space);  // signed: also every byte >= 0x80
  if constexpr (kHTML) {
    hit = _mm_or_si128(hit, below);
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  } else {
    // The signed comparison also flags bytes 0x80 and up, so plain mode clears those lanes again,
    // leaving only controls, quote and backslash.
    hit = _mm_or_si128(hit, _mm_andnot_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()), below));
  }
  return _mm_movemask_epi8(hit);
}
#endif

// Index of the first byte at or after `i` that needs a look: for HTML-safe
// output control characters, quote, backslash, <, >, & and non-ASCII bytes;
// for plain output control characters, quote and backslash.
template <bool kHTML>
size_t ScanSafe(const unsigned char* p, size_t i, size_t n) {
#if defined(__SSE2__)
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    int mask = NeedsLook<kHTML>(v);
    // The lowest set bit is the earliest flagged byte in memory order.
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  const uint8_t* table = kHTML ? kTables.html : kTables.plain;
  while (i < n && table[p[i]] == 0) ++i;
  return i;
}

}  // namespace

template <bool kHTML>
void Writer::WriteQuoted(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  // Fast path: copy while scanning, up to the first byte that needs a look.
  char* out = Reserve(n + 2);
  *out++ = '"';
  size_t i = 0;
#if defined(__SSE2__)
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // All 16 bytes are stored before the check; on a hit out advances only past the k safe ones
    // and the rest is overwritten later. Room is sure: out is at most one past i and i + 16 <= n,
    // inside the n + 2 reserved.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    int mask = NeedsLook<kHTML>(v);
    if (mask != 0) {
      size_t k = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      out += k;
      i += k;
      break;
    }
    out += 16;
    i += 16;
  }
#endif
  const uint8_t* table = kHTML ? kTables.html : kTables.plain;
  while (i < n && table[p[i]] == 0) *out++ = static_cast<char>(p[i++]);
  // Publishes the fast-path bytes before the slow path, whose WriteRaw calls may reallocate and
  // would otherwise lose them.
  len_ = static_cast<size_t>(out - data_.get());
  // start marks the first byte not yet copied; safe bytes and valid multi-byte sequences stay
  // pending and go out together in one WriteRaw.
  size_t start = i;
  while (i < n) {
    uint8_t t = table[p[i]];
    if (t == 0) {
      i = ScanSafe<kHTML>(p, i, n);
      continue;
    }
    if (t == 1) {
      WriteRaw(s.substr(start, i - start));
      std::string esc;
      AppendEscape(esc, p[i]);
      WriteRaw(esc);
      start = ++i;
      continue;
    }
    int size;
    char32_t r = base::DecodeRune(s.substr(i), size);
    if (r == 0xFFFD && size == 1) {
      WriteRaw(s.substr(start, i - start));
      WriteRaw("\\ufffd");
      start = ++i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      WriteRaw(s.substr(start, i - start));
      WriteRaw(r == 0x2028 ? "\\u2028" : "\\u2029");
      i += size;
      start = i;
      continue;
    }
    // Other valid sequences are kept verbatim within the pending run.
    i += size;
  }
  WriteRaw(s.substr(start));
  WriteByte('"');
}

void Writer::WriteStringPlain(std::string_view s) { WriteQuoted<false>(s); }
void Writer::WriteStringHTML(std::string_view s) { WriteQuoted<true>(s); }

void Writer::NewLine() {
  // Depth is the number of open containers: directly inside the top-level object with indent 2
  // this writes a newline and two spaces.
  size_t n = first_.size() * static_cast<size_t>(indent_);
  char* p = Reserve(n + 1);
  p[0] = '\n';
  std::memset(p + 1, ' ', n);
  len_ += n + 1;
}

void Writer::WriteObjectStart() {
  WriteByte('{');
  first_.push_back(1);
}

void Writer::WriteObjectField(std::string_view name) {
  if (!first_.empty()) {
    if (first_.back() == 0) WriteByte(',');
    // Marks the container as having members, so the next field is preceded by a comma.
    first_.back() = 0;
  }
  if (indent_ > 0) NewLine();
  WriteString(name);
  WriteByte(':');
  if (indent_ > 0) WriteByte(' ');
}

void Writer::WriteObjectEnd() {
  // Pops before the newline so the closing brace aligns with the parent's depth; an empty object
  // prints as {} with no newline.
  bool had_members = !first_.empty() && first_.back() == 0;
  if (!first_.empty()) first_.pop_back();
  if (indent_ > 0 && had_members) NewLine();
  WriteByte('}');
}

void Writer::WriteArrayStart() {
  WriteByte('[');
  first_.push_back(1);
}

void Writer::WriteArrayElem() {
  if (!first_.empty()) {
    if (first_.back() == 0) WriteByte(',');
    first_.back() = 0;
  }
  if (indent_ > 0) NewLine();
}

void Writer::WriteArrayEnd() {
  // Same rule as WriteObjectEnd: an empty array prints as [].
  bool had_members = !first_.empty() && first_.back() == 0;
  if (!first_.empty()) first_.pop_back();
  if (indent_ > 0 && had_members) NewLine();
  WriteByte(']');
}

}  // namespace json
