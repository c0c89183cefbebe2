/*
 * Implements a pull reader for JSON over either fixed text or a Source refilled into an owned
 * buffer, plus a mutex-guarded pool of readers. The unread bytes are buf_[head_, tail_). LoadMore
 * refills from the source, adds the consumed length to consumed_before_ for error positions, and
 * saves pending bytes to capture_ while SkipAndReturnBytes is capturing. A returned zero byte
 * stands for end of input. The first error sets state_, and later reports are dropped. Strings
 * come back as views into the buffer when no decoding or refill is needed, and otherwise as a
 * decoded copy in scratch_ that the next such read overwrites.
 */
#include "json/reader.h"

#include "base/text.h"
#include "json/codec.h"

#include <charconv>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace json {

Source::~Source() = default;

// Hands out up to n bytes and drops them from the view. It returns 0 once the text is used up,
// which LoadMore takes as end of input.
size_t TextSource::Read(char* buf, size_t n) {
  n = std::min(n, text_.size());
  std::memcpy(buf, text_.data(), n);
  text_.remove_prefix(n);
  return n;
}

namespace {

inline bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A loose set used only to find where a number ends, so "1-2" is scanned whole and then rejected
// by ValidNumber.
inline bool IsNumberChar(char c) {
  return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool ValidNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return false;
  if (s[i] == '0') {
    ++i;
  } else if (IsDigit(s[i])) {
    while (i < s.size() && IsDigit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == start) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

// The 0 that stands for end of input is shown in words rather than as a quoted byte.
std::string Printable(char c) {
  if (c == 0) return "end of input";
  std::string s(1, c);
  return base::Quote(s);
}

// Judges by the first byte only, so "nul" reads as kNil here; the full literal is checked when it
// is read.
ValueType TypeOfByte(char c) {
  switch (c) {
    case '"': return ValueType::kString;
    case 'n': return ValueType::kNil;
    case 't':
    case 'f': return ValueType::kBool;
    case '[': return ValueType::kArray;
    case '{': return ValueType::kObject;
    default: break;
  }
  if (c == '-' || IsDigit(c)) return ValueType::kNumber;
  return ValueType::kInvalid;
}

}  // namespace

Reader::Reader(const Config& cfg) : cfg_(&cfg) {}

Reader::Reader(const Config& cfg, std::string_view text) : cfg_(&cfg) { Reset(text); }

// The buffer holds at least 16 bytes; a request for 4 becomes 16.
Reader::Reader(const Config& cfg, Source* src, size_t buffer_size) : cfg_(&cfg) {
  own_cap_ = std::max<size_t>(buffer_size, 16);
  own_buf_ = std::make_unique<char[]>(own_cap_);
  Reset(src);
}

Reader::~Reader() = default;

// Reads the text in place without copying, so the text must outlive the reads. With no source,
// LoadMore treats the end of the text as end of input.
void Reader::Reset(std::string_view text) {
  src_ = nullptr;
  buf_ = text.data();
  head_ = 0;
  tail_ = text.size();
  consumed_before_ = 0;
  depth_ = 0;
  capturing_ = false;
  ClearError();
}

// A reader built for text has no buffer yet and gets 4096 bytes here. An existing buffer keeps its
// size.
void Reader::Reset(Source* src) {
  if (!own_buf_) {
    own_cap_ = 4096;
    own_buf_ = std::make_unique<char[]>(own_cap_);
  }
  src_ = src;
  buf_ = own_buf_.get();
  head_ = tail_ = 0;
  consumed_before_ = 0;
  depth_ = 0;
  capturing_ = false;
  ClearError();
}

void Reader::ClearError() noexcept {
  state_ = State::kOK;
  error_.reset();
}

bool Reader::LoadMore() {
  if (src_ == nullptr) {
    head_ = tail_;
    // kEOF never replaces kError, so a reported error survives later reads past the end.
    if (state_ == State::kOK) state_ = State::kEOF;
    return false;
  }
  // The buffer is about to be overwritten, so the captured bytes up to tail_ are saved first. The
  // new fill starts at 0, which is why capture_start_ resets.
  if (capturing_) {
    capture_.append(buf_ + capture_start_, tail_ - capture_start_);
    capture_start_ = 0;
  }
  // Keeps consumed_before_ + head_ equal to the absolute input position used by Context.
  consumed_before_ += tail_;
  size_t n = src_->Read(own_buf_.get(), own_cap_);
  head_ = 0;
  tail_ = n;
  if (n == 0) {
    if (state_ == State::kOK) state_ = State::kEOF;
    return false;
  }
  return true;
}

char Reader::ReadByte() {
  // A zero byte in the input also comes back as 0, so callers check AtEOF to tell data from end of
  // input.
  if (head_ == tail_ && !LoadMore()) return 0;
  return buf_[head_++];
}

// Skips whitespace across refills, then consumes and returns the first other byte, or 0 at end.
char Reader::NextTokenSlow() {
  for (;;) {
    for (size_t i = head_; i < tail_; ++i) {
      char c = buf_[i];
      if (IsSpace(c)) continue;
      head_ = i + 1;
      return c;
    }
    head_ = tail_;
    if (!LoadMore()) return 0;
  }
}

char Reader::PeekByte() {
  char c = NextToken();
  // Nothing was consumed at end of input, so there is nothing to put back.
  if (c != 0) Unread();
  return c;
}

bool Reader::AtEnd() { return PeekByte() == 0; }

ValueType Reader::WhatIsNext() { return TypeOfByte(PeekByte()); }

std::string Reader::Context() const {
  // The position counts every byte consumed across refills, but the windows only see the current
  // buffer. For example, head_=5 gives a first window of bytes 0 to min(tail_, 15).
  size_t pos = consumed_before_ + head_;
  auto window = [&](size_t before, size_t after) {
    size_t from = head_ > before ? head_ - before : 0;
    size_t to = std::min(tail_, head_ + after);
    return std::string_view(buf_ + from, to - from);
  };
  return fmt::format("error found in #{} byte of ...|{}|..., bigger context ...|{}|...", pos,
                     window(10, 10), window(50, 50));
}

void Reader::ReportError(std::string_view operation, std::string_view message) {
  // The first error wins, keeping the innermost failure and its context from the moment it was
  // found.
  if (state_ == State::kError) return;
  state_ = State::kError;
  error_ = std::make_unique<ReadError>();
  error_->operation = std::string(operation);
  error_->message = std::string(message);
  error_->context = Context();
}

void Reader::ReportWrongKind(std::string_view op, std::string_view expected) {
  // Shows the last consumed byte as what was found; at end of input it shows "end of input"
  // instead.
  char c = buf_ && head_ > 0 ? buf_[head_ - 1] : 0;
  if (state_ == State::kEOF) c = 0;
  ReportError(op, fmt::format("expects {}, but found {}", expected, Printable(c)));
}

// Prepends each name, so callers unwinding outward build the path from the inside: reporting "b"
// and then "a" gives "a.b".
void Reader::PrefixErrorPath(std::string_view name) {
  if (!error_) return;
  if (error_->path.empty()) {
    error_->path = std::string(name);
  } else {
    error_->path = fmt::format("{}.{}", name, error_->path);
  }
}

base::Error Reader::Error() const {
  // End of input alone is not an error and yields an empty base::Error. The message reads path,
  // operation, message, then context, and the detail is a copy.
  if (state_ != State::kError || !error_) return base::Error();
  std::string msg;
  if (!error_->path.empty()) msg = error_->path + ": ";
  msg += error_->operation;
  msg += ": ";
  msg += error_->message;
  if (!error_->context.empty()) {
    msg += ", ";
    msg += error_->context;
  }
  return base::Error(std::move(msg), std::make_shared<ReadError>(*error_));
}

bool Reader::IncrementDepth(std::string_view op) {
  // The depth is raised even when the limit fails; closing brackets lower it through
  // DecrementDepth.
  if (++depth_ > kMaxDepth) {
    ReportError(op, "exceeded max depth");
    return false;
  }
  return true;
}

// Checks the rest of a literal whose first byte has already been consumed, stopping at the first
// mismatch.
bool Reader::SkipLiteral(std::string_view rest, std::string_view op) {
  for (char want : rest) {
    char c = ReadByte();
    if (c != want) {
      ReportError(op, fmt::format("invalid literal, found {}", Printable(c)));
      return false;
    }
  }
  return true;
}

// Returns true only for a complete null. Any other byte is put back, so the caller can still read
// the value as another kind.
bool Reader::ReadNil() {
  char c = NextToken();
  if (c == 'n') return SkipLiteral("ull", "ReadNil");
  if (c != 0) Unread();
  return false;
}

bool Reader::ReadBool() {
  char c = NextToken();
  if (c == 't') return SkipLiteral("rue", "ReadBool");
  if (c == 'f') {
    // Both false and a failed literal return false, so callers must check HasError to tell them
    // apart.
    SkipLiteral("alse", "ReadBool");
    return false;
  }
  ReportWrongKind("ReadBool", "t or f");
  return false;
}

// ---------------------------------------------------------------------------
// Strings

std::string_view Reader::ReadStringView() {
  char c = NextToken();
  if (c != '"') {
    // A JSON null reads as an empty view without an error.
    if (c == 'n') {
      SkipLiteral("ull", "ReadString");
      return {};
    }
    ReportWrongKind("ReadString", "\" or n");
    return {};
  }
  return ReadStringBody();
}

std::string_view Reader::ReadStringBody() {
  // Scans for the closing quote and returns a view into the buffer when the body has no escape, is
  // valid UTF-8 and ends within the buffer. Any other case passes the checked prefix to
  // ReadStringSlow.
  size_t i = head_;
  for (;;) {
#if defined(__SSE2__)
    // Sixteen bytes at a time up to the first quote, backslash or non-ASCII
    // byte.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (i + 16 <= tail_) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf_ + i));
      // OR-ing v in sets the high bit for every byte at or above 0x80, so the mask flags quotes,
      // backslashes and non-ASCII bytes. The trailing zero count gives the first flagged offset; a
      // mask of 0b1000 moves i forward by 3.
      __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), v);
      int mask = _mm_movemask_epi8(hit);
      if (mask != 0) {
        i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        break;
      }
      i += 16;
    }
#endif
    // Running out of buffered bytes falls to the slow path, which can refill.
    if (i >= tail_) break;
    auto b = static_cast<unsigned char>(buf_[i]);
    if (b == '"') {
      std::string_view v(buf_ + head_, i - head_);
      head_ = i + 1;
      return v;
    }
    if (b == '\\') break;
    if (b >= 0x80) {
      int n;
      char32_t r = base::DecodeRune(std::string_view(buf_ + i, tail_ - i), n);
      // A byte that does not begin a valid sequence within the buffered bytes goes to the slow
      // path, which writes U+FFFD for it.
      if (r == 0xFFFD && n == 1) break;
      i += n;
      continue;
    }
    ++i;  // control characters are taken as they are
  }
  ReadStringSlow(i);
  return scratch_;
}

void Reader::ReadStringSlow(size_t safe_end) {
  // Copies the prefix already found plain into scratch_, then continues byte by byte with refills.
  scratch_.assign(buf_ + head_, safe_end - head_);
  head_ = safe_end;
  for (;;) {
    char c = ReadByte();
    if (c == '"') return;
    // A 0 byte before the true end is string data and is kept.
    if (c == 0 && AtEOF()) {
      ReportError("ReadString", "unexpected end of input in string");
      return;
    }
    if (c == '\\') {
      if (!ReadEscape()) return;
      continue;
    }
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      scratch_.push_back(c);
      continue;
    }
    // Gather the lead byte and its continuation bytes, then decode them;
    // every byte that is not part of a valid sequence becomes U+FFFD.
    char seq[4];
    int len = 1;
    seq[0] = c;
    // Up to three continuation bytes are collected. The first byte that is not a continuation is
    // put back and read on the next pass.
    while (len < 4) {
      char d = ReadByte();
      if (d == 0 && AtEOF()) break;
      if ((static_cast<unsigned char>(d) & 0xC0) != 0x80) {
        Unread();
        break;
      }
      seq[len++] = d;
    }
    std::string_view rest(seq, len);
    while (!rest.empty()) {
      int n;
      char32_t r = base::DecodeRune(rest, n);
      if (r == 0xFFFD && n == 1) {
        base::AppendRune(scratch_, 0xFFFD);
      } else {
        scratch_.append(rest.data(), n);
      }
      rest.remove_prefix(n);
    }
  }
}

// After a backslash: decodes one escape into scratch_.
bool Reader::ReadEscape() {
  char e = ReadByte();
  for (;;) {
    switch (e) {
      case '"': scratch_.push_back('"'); return true;
      case '\\': scratch_.push_back('\\'); return true;
      case '/': scratch_.push_back('/'); return true;
      case 'b': scratch_.push_back('\b'); return true;
      case 'f': scratch_.push_back('\f'); return true;
      case 'n': scratch_.push_back('\n'); return true;
      case 'r': scratch_.push_back('\r'); return true;
      case 't': scratch_.push_back('\t'); return true;
      case 'u': break;
      default:
        ReportError("ReadString", fmt::format("invalid escape char after \\: {}", Printable(e)));
        return false;
    }
    auto hex4 = [this](uint32_t& out) {
      out = 0;
      for (int k = 0; k < 4; ++k) {
        int h = HexValue(ReadByte());
        if (h < 0) {
          ReportError("ReadString", "invalid \\u escape: expects 4 hex digits");
          return false;
        }
        out = out * 16 + static_cast<uint32_t>(h);
      }
      return true;
    };
    uint32_t u;
    if (!hex4(u)) return false;
    if (u < 0xD800 || u > 0xDFFF) {
      base::AppendRune(scratch_, u);
      return true;
    }
    if (u >= 0xDC00) {  // a low surrogate alone
      base::AppendRune(scratch_, 0xFFFD);
      return true;
    }
    // A high surrogate needs a backslash next; any other byte is put back and read as string data.
    char c = ReadByte();
    if (c != '\\') {
      base::AppendRune(scratch_, 0xFFFD);
      if (c != 0) Unread();
      return true;
    }
    e = ReadByte();
    if (e != 'u') {  // the high surrogate stands alone; decode what follows
      base::AppendRune(scratch_, 0xFFFD);
      continue;
    }
    uint32_t low;
    if (!hex4(low)) return false;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      base::AppendRune(scratch_, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      return true;
    }
    base::AppendRune(scratch_, 0xFFFD);
    // The first high surrogate becomes U+FFFD, and the second may still pair with the escape after
    // it.
    if (low >= 0xD800 && low <= 0xDBFF) {
      // A second high surrogate: it may pair with what follows.
      u = low;
      c = ReadByte();
      if (c != '\\') {
        base::AppendRune(scratch_, 0xFFFD);
        if (c != 0) Unread();
        return true;
      }
      e = ReadByte();
      if (e != 'u') {
        base::AppendRune(scratch_, 0xFFFD);
        continue;
      }
      if (!hex4(low)) return false;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        base::AppendRune(scratch_, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      } else {
        base::AppendRune(scratch_, 0xFFFD);
        base::AppendRune(scratch_, low);
      }
      return true;
    }
    // The second code is not a surrogate, so it follows the U+FFFD as an ordinary character.
    base::AppendRune(scratch_, low);
    return true;
  }
}

// Returns the string bytes undecoded, with escapes kept. A backslash skips the byte after it, so
// \" does not end the string. The result is a buffer view when the string closes within the
// buffer, and otherwise the copy in scratch_.
std::string_view Reader::ReadRawString() {
  char c = NextToken();
  if (c != '"') {
    ReportWrongKind("ReadString", "\"");
    return {};
  }
  size_t i = head_;
  while (i < tail_) {
    char b = buf_[i];
    if (b == '"') {
      std::string_view v(buf_ + head_, i - head_);
      head_ = i + 1;
      return v;
    }
    if (b == '\\') {
      // A backslash as the last buffered byte goes to the slow loop, so its escaped byte is read
      // after the refill.
      if (i + 1 >= tail_) break;
      i += 2;
      continue;
    }
    ++i;
  }
  scratch_.assign(buf_ + head_, i - head_);
  head_ = i;
  for (;;) {
    char b = ReadByte();
    if (b == 0 && AtEOF()) {
      ReportError("ReadString", "unexpected end of input in string");
      return {};
    }
    if (b == '"') return scratch_;
    scratch_.push_back(b);
    if (b == '\\') {
      char d = ReadByte();
      // A backslash at the very end loops back, and the next read reports the unexpected end.
      if (d == 0 && AtEOF()) continue;
      scratch_.push_back(d);
    }
  }
}

void Reader::SkipString() {
  // Uses the same escape rule as ReadRawString but copies nothing.
  for (;;) {
    size_t i = head_;
    while (i < tail_) {
      char b = buf_[i];
      if (b == '"') {
        head_ = i + 1;
        return;
      }
      if (b == '\\') {
        if (i + 1 >= tail_) break;
        i += 2;
        continue;
      }
      ++i;
    }
    // i stays below tail_ only when the scan stopped at a trailing backslash. That backslash is
    // consumed, and its escaped byte comes from the next fill.
    if (i < tail_) {  // a backslash at the buffer's end
      head_ = i + 1;
      if (ReadByte() == 0 && AtEOF()) break;
      continue;
    }
    head_ = tail_;
    if (!LoadMore()) break;
  }
  ReportError("Skip", "unexpected end of input in string");
}

// ---------------------------------------------------------------------------
// Numbers

std::string_view Reader::ScanNumber(std::string_view op) {
  // The first byte is already consumed, so the number starts at head_ - 1.
  char c = NextToken();
  if (c != '-' && !IsDigit(c)) {
    ReportWrongKind(op, "number");
    return {};
  }
  size_t start = head_ - 1;
  size_t i = head_;
  while (i < tail_ && IsNumberChar(buf_[i])) ++i;
  std::string_view text;
  // Text input, or a number that ends inside the buffer, yields a view. A streamed number that
  // reaches the buffer's end is spilled into scratch_ across refills until a non-number byte
  // appears.
  if (i < tail_ || src_ == nullptr) {
    text = std::string_view(buf_ + start, i - start);
    head_ = i;
    // Only text input gets here at the end of its buffer; LoadMore then marks end of input.
    if (i == tail_) LoadMore();  // the number ends the input
  } else {
    scratch_.assign(buf_ + start, i - start);
    head_ = i;
    for (;;) {
      if (!LoadMore()) break;
      size_t j = head_;
      while (j < tail_ && IsNumberChar(buf_[j])) ++j;
      scratch_.append(buf_ + head_, j - head_);
      head_ = j;
      if (j < tail_) break;
    }
    text = scratch_;
  }
  // Validation comes after scanning, so "1.e5" and "--1" are read whole and then rejected.
  if (!ValidNumber(text)) {
    ReportError(op, fmt::format("invalid number {}", base::Quote(text)));
    return {};
  }
  return text;
}

std::string_view Reader::ReadNumberText() { return ScanNumber("ReadNumber"); }

// Parses through int64_t and then checks the range of T. ReadInt8 on "200" parses 200, which is
// above 127, so it is out of range. Text such as "1e2" is refused even though its value is whole.
template <class T>
T Reader::ReadSigned(std::string_view op) {
  std::string_view text = ScanNumber(op);
  if (HasError()) return 0;
  if (text.find_first_of(".eE") != std::string_view::npos) {
    ReportError(op, fmt::format("can not decode float {} as int", text));
    return 0;
  }
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
    ReportError(op, fmt::format("value out of range: {}", text));
    return 0;
  }
  return static_cast<T>(v);
}

template <class T>
T Reader::ReadUnsigned(std::string_view op) {
  std::string_view text = ScanNumber(op);
  if (HasError()) return 0;
  if (text.find_first_of(".eE") != std::string_view::npos) {
    ReportError(op, fmt::format("can not decode float {} as int", text));
    return 0;
  }
  // Any leading minus is refused with a range message, even "-0".
  if (text[0] == '-') {
    ReportError(op, fmt::format("value out of range: {}", text));
    return 0;
  }
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || v > std::numeric_limits<T>::max()) {
    ReportError(op, fmt::format("value out of range: {}", text));
    return 0;
  }
  return static_cast<T>(v);
}

int8_t Reader::ReadInt8() { return ReadSigned<int8_t>("ReadInt8"); }
int16_t Reader::ReadInt16() { return ReadSigned<int16_t>("ReadInt16"); }
int32_t Reader::ReadInt32() { return ReadSigned<int32_t>("ReadInt32"); }
int64_t Reader::ReadInt64() { return ReadSigned<int64_t>("ReadInt64"); }
uint8_t Reader::ReadUint8() { return ReadUnsigned<uint8_t>("ReadUint8"); }
uint16_t Reader::ReadUint16() { return ReadUnsigned<uint16_t>("ReadUint16"); }
uint32_t Reader::ReadUint32() { return ReadUnsigned<uint32_t>("ReadUint32"); }
uint64_t Reader::ReadUint64() { return ReadUnsigned<uint64_t>("ReadUint64"); }

namespace {

// Parses a checked JSON number at the width of T. Out of range is false;
// values too small to represent become zero (or the nearest subnormal).
template <class T>
bool ParseFloat(std::string_view text, T& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  std::string copy(text);
  errno = 0;
  T v;
  if constexpr (std::is_same_v<T, float>) {
    v = std::strtof(copy.c_str(), nullptr);
  } else {
    v = std::strtod(copy.c_str(), nullptr);
  }
  if (std::isinf(v)) return false;
  out = v;
  return true;
}

}  // namespace

float Reader::ReadFloat32() {
  std::string_view text = ScanNumber("ReadFloat32");
  if (HasError()) return 0;
  float v = 0;
  if (!ParseFloat(text, v)) {
    ReportError("ReadFloat32", fmt::format("value out of range: {}", text));
    return 0;
  }
  return v;
}

double Reader::ReadFloat64() {
  std::string_view text = ScanNumber("ReadFloat64");
  if (HasError()) return 0;
  double v = 0;
  if (!ParseFloat(text, v)) {
    ReportError("ReadFloat64", fmt::format("value out of range: {}", text));
    return 0;
  }
  return v;
}

// ---------------------------------------------------------------------------
// Containers

bool Reader::ReadObjectStart(std::string_view op) {
  // Returns true only after '{'. A null is consumed and returns false without an error, so callers
  // tell null from failure with HasError.
  char c = NextToken();
  if (c == '{') return IncrementDepth(op);
  if (c == 'n') {
    SkipLiteral("ull", op);
    return false;
  }
  ReportWrongKind(op, "{ or n");
  return false;
}

// Returns false both at '}', after lowering the depth, and on error. "{"a":1,}" fails because a
// name must follow the comma.
bool Reader::ReadObjectKey(std::string_view& key, bool first) {
  char c = NextToken();
  if (c == '}') {
    DecrementDepth();
    return false;
  }
  if (!first) {
    if (c != ',') {
      ReportWrongKind("ReadObject", ", or }");
      return false;
    }
    c = NextToken();
  }
  if (c != '"') {
    ReportWrongKind("ReadObject", "\" for a member name");
    return false;
  }
  key = ReadStringBody();
  if (HasError()) return false;
  // Streamed keys are copied because a refill while reading the member's value would overwrite the
  // buffer the view points into.
  if (src_ != nullptr) {
    key_scratch_.assign(key);
    key = key_scratch_;
  }
  c = NextToken();
  if (c != ':') {
    ReportWrongKind("ReadObject", ":");
    return false;
  }
  return true;
}

bool Reader::ReadArrayStart(std::string_view op) {
  char c = NextToken();
  if (c == '[') return IncrementDepth(op);
  if (c == 'n') {
    SkipLiteral("ull", op);
    return false;
  }
  ReportWrongKind(op, "[ or n");
  return false;
}

bool Reader::ReadArrayNext(bool first) {
  // For the first element, its opening byte is put back for the element reader. Every later
  // element must be preceded by a comma, so "[1,]" reaches the element reader at ']' and fails
  // there.
  char c = NextToken();
  if (c == ']') {
    DecrementDepth();
    return false;
  }
  if (first) {
    if (c == 0) {
      ReportError("ReadArray", "unexpected end of input");
      return false;
    }
    Unread();
    return true;
  }
  if (c != ',') {
    ReportWrongKind("ReadArray", ", or ]");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Skipping

void Reader::Skip() {
  // Skips one value iteratively, with skip_stack_ holding the open brackets, so deep nesting does
  // not grow the call stack. Empty containers are closed at once without a push.
  std::string& stack = skip_stack_;
  stack.clear();
  auto read_key = [this]() {
    char k = NextToken();
    if (k != '"') {
      ReportWrongKind("Skip", "\" for a member name");
      return false;
    }
    SkipString();
    if (HasError()) return false;
    if (NextToken() != ':') {
      ReportWrongKind("Skip", ":");
      return false;
    }
    return true;
  };
  for (;;) {
    char c = NextToken();
    switch (c) {
      case '{':
      case '[': {
        // The limit counts the reader's own depth plus the skip stack, so skipping inside nested
        // reads shares the same cap.
        if (depth_ + static_cast<int>(stack.size()) >= kMaxDepth) {
          ReportError("Skip", "exceeded max depth");
          return;
        }
        char d = NextToken();
        if ((c == '{' && d == '}') || (c == '[' && d == ']')) break;
        if (d == 0) {
          ReportError("Skip", "unexpected end of input");
          return;
        }
        Unread();
        stack.push_back(c);
        if (c == '{' && !read_key()) return;
        continue;
      }
      case '"': SkipString(); break;
      case 'n': SkipLiteral("ull", "Skip"); break;
      case 't': SkipLiteral("rue", "Skip"); break;
      case 'f': SkipLiteral("alse", "Skip"); break;
      default:
        if (c == '-' || IsDigit(c)) {
          Unread();
          ScanNumber("Skip");
          break;
        }
        ReportWrongKind("Skip", "a value");
        return;
    }
    if (HasError()) return;
    // After a value: close the containers it ends, or move to the next one.
    for (;;) {
      if (stack.empty()) return;
      char d = NextToken();
      if (d == ',') {
        // Inside an object, a comma must be followed by a name and a colon before the next value.
        if (stack.back() == '{' && !read_key()) return;
        break;
      }
      if ((d == '}' && stack.back() == '{') || (d == ']' && stack.back() == '[')) {
        stack.pop_back();
        continue;
      }
      ReportWrongKind("Skip", stack.back() == '{' ? ", or }" : ", or ]");
      return;
    }
  }
}

// Excludes whitespace before and after the value, because the peek puts the first byte back before
// capture_start_ is taken. Without a refill the result is a view into the buffer; after one,
// capture_ holds the saved part and the remaining tail is appended.
std::string_view Reader::SkipAndReturnBytes() {
  if (PeekByte() == 0) {
    ReportError("SkipAndReturnBytes", "unexpected end of input");
    return {};
  }
  capture_.clear();
  capturing_ = true;
  capture_start_ = head_;
  Skip();
  capturing_ = false;
  if (HasError()) return {};
  if (capture_.empty()) return std::string_view(buf_ + capture_start_, head_ - capture_start_);
  capture_.append(buf_ + capture_start_, head_ - capture_start_);
  return capture_;
}

// ---------------------------------------------------------------------------
// Pool

namespace {

struct ReaderPool {
  std::mutex mu;
  std::vector<std::unique_ptr<Reader>> free;
};

ReaderPool& Pool() {
  // Allocated once and never deleted, so readers returned at any time still find the pool.
  static ReaderPool* pool = new ReaderPool();
  return *pool;
}

}  // namespace

// The lock covers only taking a reader; a new one is built outside it. The config is set on every
// borrow because a pooled reader may carry another one.
PooledReader BorrowReader(const Config& cfg, std::string_view text) {
  std::unique_ptr<Reader> r;
  {
    ReaderPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mu);
    if (!pool.free.empty()) {
      r = std::move(pool.free.back());
      pool.free.pop_back();
    }
  }
  if (!r) r = std::make_unique<Reader>(cfg);
  r->set_config(cfg);
  r->Reset(text);
  // Ownership passes to PooledReader, whose destructor puts the reader back in the pool.
  return PooledReader(r.release());
}

PooledReader::~PooledReader() {
  if (r_ == nullptr) return;
  // Resetting to empty text drops the source pointer and any error before the reader is parked,
  // while its buffers stay allocated.
  r_->Reset(std::string_view());
  ReaderPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mu);
  pool.free.emplace_back(r_);
}

}  // namespace json
