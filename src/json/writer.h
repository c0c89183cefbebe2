// Output stream of JSON text: a growable buffer, an error slot and an
// attachment (the object on whose behalf something is being encoded, which
// encoders may inspect, for example a result collecting indicator values).
//
//   json::Writer w(json::Default());
//   w.WriteObjectStart();
//   w.WriteObjectField("n");
//   w.WriteInt64(1);
//   w.WriteObjectEnd();            // w.bytes() == R"({"n":1})"
#pragma once

#include "base/error.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace json {

class Config;

// Base of objects that can ride on a writer as its attachment.
class Attachable {
 public:
  virtual ~Attachable();
};

class Writer {
 public:
  explicit Writer(const Config& cfg, size_t initial_capacity = 512);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  const Config& config() const noexcept { return *cfg_; }

  // ---- buffer
  std::string_view bytes() const noexcept { return std::string_view(data_.get(), len_); }
  size_t size() const noexcept { return len_; }
  // The written bytes, for encoders that edit what they wrote.
  char* mutable_data() noexcept { return data_.get(); }
  // Drops everything after the first `n` bytes.
  void Truncate(size_t n) noexcept {
    if (n < len_) len_ = n;
  }
  // Room for `n` more bytes; write them at the returned address, then
  // Commit the number written.
  char* Reserve(size_t n) {
    if (cap_ - len_ < n) Grow(n);
    return data_.get() + len_;
  }
  void Commit(size_t n) noexcept { len_ += n; }
  // Empties the buffer and the nesting state; the error and the attachment
  // stay.
  void Reset() noexcept;

  // ---- error slot
  const base::Error& error() const noexcept { return err_; }
  bool HasError() const noexcept { return static_cast<bool>(err_); }
  // Keeps the first error.
  void SetError(base::Error err);
  void ClearError() noexcept { err_ = base::Error(); }

  // ---- attachment
  Attachable* attachment() const noexcept { return attachment_; }
  void set_attachment(Attachable* a) noexcept { attachment_ = a; }
  template <class T>
  T* AttachmentAs() const noexcept {
    return dynamic_cast<T*>(attachment_);
  }

  // ---- tokens
  void WriteRaw(std::string_view s) {
    char* p = Reserve(s.size());
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    len_ += s.size();
  }
  void WriteByte(char c) {
    *Reserve(1) = c;
    ++len_;
  }
  void WriteNil() { WriteRaw("null"); }
  void WriteBool(bool b) { WriteRaw(b ? std::string_view("true") : std::string_view("false")); }
  void WriteInt64(int64_t v);
  void WriteUint64(uint64_t v);
  // Shortest text that reads back to the same value: plain notation when
  // the magnitude is 0 or in [1e-6, 1e21), otherwise an exponent of at least
  // two digits (1e-07, 1e+21). NaN and infinities set the error
  // "unsupported value: NaN" (+Inf, -Inf) and write nothing.
  void WriteFloat64(double v);
  void WriteFloat32(float v);
  // A JSON string escaped as the configuration asks (HTML-safe or not).
  void WriteString(std::string_view s);
  // Quote, backslash and control characters escaped; every other byte
  // copied as it is.
  void WriteStringPlain(std::string_view s);
  // Additionally <, >, & and U+2028, U+2029 as \u escapes; invalid UTF-8
  // becomes \ufffd.
  void WriteStringHTML(std::string_view s);

  // ---- containers, following the configuration's indentation
  void WriteObjectStart();
  // Writes the separator (when not the first member), the name and ':'.
  void WriteObjectField(std::string_view name);
  void WriteObjectEnd();
  void WriteArrayStart();
  // Call before every element.
  void WriteArrayElem();
  void WriteArrayEnd();

  int indent_step() const noexcept { return indent_; }

 private:
  void NewLine();
  void Grow(size_t n);

  const Config* cfg_;
  std::unique_ptr<char[]> data_;
  size_t len_ = 0;
  size_t cap_ = 0;
  base::Error err_;
  Attachable* attachment_ = nullptr;
  int indent_ = 0;
  bool html_ = false;
  // Per open container: 1 while it has no member yet.
  std::string first_;
};

}  // namespace json
