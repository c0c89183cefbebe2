// Pull reader of JSON text.
//
// A Reader reads values one at a time from a text held in memory or from a
// Source through a buffer of its own. Reading never throws: a failure is
// recorded in the reader's error slot as an operation name and a message,
// and every later read returns a zero value. Reaching the end of the input
// while looking for more is recorded as the end-of-input condition, which is
// not an error by itself (a number that ends the input is complete).
//
//   json::Reader r(json::Default(), R"({"a":[1,2]})");
//   r.ReadObject([&](json::Reader& r, std::string_view key) {
//     if (key == "a") r.ReadArray([](json::Reader& r) { use(r.ReadInt64()); return true; });
//     else r.Skip();
//     return true;
//   });
//   if (auto err = r.Error()) ...
#pragma once

#include "base/error.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace json {

class Config;

// The kind of the next value; the numbers are those logged for trailing data.
enum class ValueType : int {
  kInvalid = 0,
  kString = 1,
  kNumber = 2,
  kNil = 3,
  kBool = 4,
  kArray = 5,
  kObject = 6,
};

// Where a streaming reader pulls its text from.
class Source {
 public:
  virtual ~Source();
  // Copies up to `n` bytes into `buf`; 0 at the end of the input.
  virtual size_t Read(char* buf, size_t n) = 0;
};

// A Source over a text that can be pointed at another text.
class TextSource final : public Source {
 public:
  TextSource() = default;
  explicit TextSource(std::string_view text) : text_(text) {}
  void Reset(std::string_view text) { text_ = text; }
  size_t Read(char* buf, size_t n) override;

 private:
  std::string_view text_;
};

// The detail of a reader's error: where and why reading stopped.
struct ReadError : base::ErrorDetail {
  std::string operation;  // "ReadString", "ReadNullInt64", ...
  std::string message;
  std::string path;  // fields being decoded, outermost first ("Event.user")
  std::string context;
};

// Nesting deeper than this fails with "exceeded max depth".
inline constexpr int kMaxDepth = 1000;

class Reader {
 public:
  // An empty reader of `cfg`; Reset it onto input before use.
  explicit Reader(const Config& cfg);
  Reader(const Config& cfg, std::string_view text);
  // Streams `src` through a buffer of `buffer_size` bytes (at least 16).
  Reader(const Config& cfg, Source* src, size_t buffer_size);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  const Config& config() const noexcept { return *cfg_; }
  void set_config(const Config& cfg) noexcept { cfg_ = &cfg; }

  // Points the reader at new input: nothing buffered, depth 0, no error.
  void Reset(std::string_view text);
  void Reset(Source* src);

  // ---- looking ahead
  ValueType WhatIsNext();
  // Skips white space and returns the next byte without consuming it; 0 at
  // the end of the input.
  char PeekByte();

  // ---- scalars. On the wrong kind the value is skipped whole and an error
  // recorded under the operation's name.
  // A string, escapes decoded, surrogate pairs joined; invalid UTF-8 and lone
  // surrogates become U+FFFD. The view lives until the next read.
  std::string_view ReadStringView();
  std::string ReadString() { return std::string(ReadStringView()); }
  // The bytes between the quotes exactly as written (no escape processing).
  std::string_view ReadRawString();
  // A number's literal text as written ("12.50"); checked against the JSON
  // grammar.
  std::string_view ReadNumberText();
  int8_t ReadInt8();
  int16_t ReadInt16();
  int32_t ReadInt32();
  int64_t ReadInt64();
  uint8_t ReadUint8();
  uint16_t ReadUint16();
  uint32_t ReadUint32();
  uint64_t ReadUint64();
  float ReadFloat32();
  double ReadFloat64();
  bool ReadBool();
  // Consumes `null` and returns true when it is next; false otherwise.
  bool ReadNil();

  // ---- containers. `f(reader, key)` / `f(reader)` must read (or skip) the
  // value and return true to go on. `null` calls nothing and gives true. The
  // result is false when reading failed or `f` stopped.
  template <class F>
  bool ReadObject(F&& f);
  template <class F>
  bool ReadArray(F&& f);
  // Lower-level object walk: consume '{' (true) or null (false, nothing
  // more to read); then ReadObjectKey until it gives false.
  bool ReadObjectStart(std::string_view op = "ReadObject");
  // The next member's key (after ',' when needed) with its ':' consumed, or
  // false at the closing '}'.
  bool ReadObjectKey(std::string_view& key, bool first);
  // Fast path for compact input: when the bytes ahead are exactly
  // `,"name":` (`"name":` for the first member), consumes them and gives
  // true; otherwise consumes nothing. `name` must hold no quote, backslash
  // or control character.
  bool TryObjectKey(std::string_view name, bool first) noexcept {
    const size_t n = name.size();
    const size_t lead = first ? 0 : 1;
    if (head_ + lead + n + 3 > tail_) return false;
    const char* p = buf_ + head_;
    if (!first && *p++ != ',') return false;
    if (p[0] != '"' || p[n + 1] != '"' || p[n + 2] != ':') return false;
    for (size_t i = 0; i < n; ++i) {
      if (p[i + 1] != name[i]) return false;
    }
    head_ += lead + n + 3;
    return true;
  }
  bool ReadArrayStart(std::string_view op = "ReadArray");
  bool ReadArrayNext(bool first);

  // ---- whole values
  void Skip();
  // Skips the next value and returns its text exactly as written (without
  // surrounding white space). The view lives until the next read.
  std::string_view SkipAndReturnBytes();

  // ---- errors
  // Records an error unless a real one is already recorded (it replaces the
  // end-of-input condition).
  void ReportError(std::string_view operation, std::string_view message);
  // The recorded error; ok when there is none or only the end of input.
  base::Error Error() const;
  bool HasError() const noexcept { return state_ == State::kError; }
  bool AtEOF() const noexcept { return state_ == State::kEOF; }
  bool Failed() const noexcept { return state_ != State::kOK; }
  void ClearError() noexcept;
  // Adds a field name in front of the error's path (used by record decoders
  // as the error travels outwards).
  void PrefixErrorPath(std::string_view name);
  const ReadError* error_detail() const noexcept { return error_.get(); }

  // ---- depth of nesting (for decoders that recurse on their own)
  bool IncrementDepth(std::string_view op);
  void DecrementDepth() noexcept { --depth_; }

  // Low-level access for codecs: the next non-blank byte (consumed), 0 at
  // the end; and giving back the byte just read.
  char NextToken() {
    if (head_ < tail_) {
      char c = buf_[head_];
      if (static_cast<unsigned char>(c) > ' ') {
        ++head_;
        return c;
      }
    }
    return NextTokenSlow();
  }
  // The rest of a string whose opening quote NextToken() just returned.
  std::string_view ReadStringBody();
  void Unread() noexcept { --head_; }
  // True when nothing but white space is left.
  bool AtEnd();

 private:
  enum class State : uint8_t { kOK, kEOF, kError };

  bool LoadMore();
  char NextTokenSlow();
  char ReadByte();
  void SkipWhitespace();
  bool SkipLiteral(std::string_view rest, std::string_view op);
  void ReadStringSlow(size_t start);
  bool ReadEscape();
  void ReportWrongKind(std::string_view op, std::string_view expected);
  std::string_view ScanNumber(std::string_view op);
  template <class T>
  T ReadSigned(std::string_view op);
  template <class T>
  T ReadUnsigned(std::string_view op);
  void SkipString();
  void SkipContainer(char open);
  std::string Context() const;

  const Config* cfg_;
  Source* src_ = nullptr;
  const char* buf_ = nullptr;  // the input text or own_buf_
  size_t head_ = 0;
  size_t tail_ = 0;
  std::unique_ptr<char[]> own_buf_;
  size_t own_cap_ = 0;
  int depth_ = 0;
  State state_ = State::kOK;
  bool at_end_ = false;  // the input has no more bytes (whatever the error state)
  bool capturing_ = false;
  size_t capture_start_ = 0;
  std::string capture_;
  std::string scratch_;
  std::string key_scratch_;
  std::string skip_stack_;
  std::unique_ptr<ReadError> error_;
  size_t consumed_before_ = 0;  // bytes dropped from the buffer (stream mode)
};

// ---------------------------------------------------------------------------

template <class F>
bool Reader::ReadObject(F&& f) {
  if (!ReadObjectStart()) return !HasError();
  std::string_view key;
  bool first = true;
  while (ReadObjectKey(key, first)) {
    first = false;
    if (!f(*this, key) || HasError()) {
      DecrementDepth();
      return false;
    }
  }
  return !HasError();
}

template <class F>
bool Reader::ReadArray(F&& f) {
  if (!ReadArrayStart()) return !HasError();
  bool first = true;
  while (ReadArrayNext(first)) {
    first = false;
    if (!f(*this) || HasError()) {
      DecrementDepth();
      return false;
    }
  }
  return !HasError();
}

// A reader borrowed from the process-wide pool; returned (cleared) when the
// handle goes away.
class PooledReader {
 public:
  PooledReader(Reader* r) noexcept : r_(r) {}  // NOLINT
  PooledReader(PooledReader&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  PooledReader& operator=(PooledReader&&) = delete;
  ~PooledReader();
  Reader* operator->() const noexcept { return r_; }
  Reader& operator*() const noexcept { return *r_; }
  Reader* get() const noexcept { return r_; }

 private:
  Reader* r_;
};

// Takes a reader of `cfg` over `text` from the process-wide pool.
PooledReader BorrowReader(const Config& cfg, std::string_view text);

}  // namespace json
