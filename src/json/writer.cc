#include "json/writer.h"

#include "base/text.h"
#include "json/codec.h"

#include <charconv>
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
      html[i] = plain[i] || i == '<' || i == '>' || i == '&' ? 1 : (i >= 0x80 ? 2 : 0);
    }
  }
};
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
  buf_.reserve(initial_capacity);
}

void Writer::Reset() noexcept {
  buf_.clear();
  first_.clear();
}

void Writer::SetError(base::Error err) {
  if (!err_) err_ = std::move(err);
}

void Writer::WriteInt64(int64_t v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  buf_.append(tmp, r.ptr);
}

void Writer::WriteUint64(uint64_t v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  buf_.append(tmp, r.ptr);
}

namespace {

template <class T>
void AppendFloat(Writer& w, std::string& buf, T v) {
  if (std::isnan(v) || std::isinf(v)) {
    w.SetError(base::Errorf("unsupported value: {}", std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf")));
    return;
  }
  char tmp[64];
  T a = std::fabs(v);
  std::to_chars_result r;
  if (a != 0 && (a < T(1e-6) || a >= T(1e21))) {
    r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific);
  } else {
    r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed);
  }
  buf.append(tmp, r.ptr);
}

}  // namespace

void Writer::WriteFloat64(double v) { AppendFloat(*this, buf_, v); }
void Writer::WriteFloat32(float v) { AppendFloat(*this, buf_, v); }

void Writer::WriteString(std::string_view s) {
  if (html_) {
    WriteStringHTML(s);
  } else {
    WriteStringPlain(s);
  }
}

void Writer::WriteStringPlain(std::string_view s) {
  buf_.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (kTables.plain[p[i]] == 0) continue;
    buf_.append(s.data() + start, i - start);
    AppendEscape(buf_, p[i]);
    start = i + 1;
  }
  buf_.append(s.data() + start, n - start);
  buf_.push_back('"');
}

void Writer::WriteStringHTML(std::string_view s) {
  buf_.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t start = 0;
  size_t i = 0;
  while (i < n) {
    uint8_t t = kTables.html[p[i]];
    if (t == 0) {
      ++i;
      continue;
    }
    if (t == 1) {
      buf_.append(s.data() + start, i - start);
      AppendEscape(buf_, p[i]);
      start = ++i;
      continue;
    }
    int size;
    char32_t r = base::DecodeRune(s.substr(i), size);
    if (r == 0xFFFD && size == 1) {
      buf_.append(s.data() + start, i - start);
      buf_.append("\\ufffd");
      start = ++i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      buf_.append(s.data() + start, i - start);
      buf_.append(r == 0x2028 ? "\\u2028" : "\\u2029");
      i += size;
      start = i;
      continue;
    }
    i += size;
  }
  buf_.append(s.data() + start, n - start);
  buf_.push_back('"');
}

void Writer::NewLine() {
  buf_.push_back('\n');
  buf_.append(first_.size() * static_cast<size_t>(indent_), ' ');
}

void Writer::WriteObjectStart() {
  buf_.push_back('{');
  first_.push_back(1);
}

void Writer::WriteObjectField(std::string_view name) {
  if (!first_.empty()) {
    if (first_.back() == 0) buf_.push_back(',');
    first_.back() = 0;
  }
  if (indent_ > 0) NewLine();
  WriteString(name);
  buf_.push_back(':');
  if (indent_ > 0) buf_.push_back(' ');
}

void Writer::WriteObjectEnd() {
  bool had_members = !first_.empty() && first_.back() == 0;
  if (!first_.empty()) first_.pop_back();
  if (indent_ > 0 && had_members) NewLine();
  buf_.push_back('}');
}

void Writer::WriteArrayStart() {
  buf_.push_back('[');
  first_.push_back(1);
}

void Writer::WriteArrayElem() {
  if (!first_.empty()) {
    if (first_.back() == 0) buf_.push_back(',');
    first_.back() = 0;
  }
  if (indent_ > 0) NewLine();
}

void Writer::WriteArrayEnd() {
  bool had_members = !first_.empty() && first_.back() == 0;
  if (!first_.empty()) first_.pop_back();
  if (indent_ > 0 && had_members) NewLine();
  buf_.push_back(']');
}

}  // namespace json
