// The platform's timestamp: an instant with nanosecond resolution and the
// zone offset it was read or written in. The all-zero value is the unset
// timestamp (0001-01-01T00:00:00 UTC), which means "absent" everywhere.
//
// Only fixed offsets are kept; formatting in named zones belongs to the time
// codecs built on top of this type.
#pragma once

#include "base/error.h"
#include "reflect/type.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

class Timestamp {
 public:
  Timestamp() = default;  // the unset timestamp

  // `sec` and `nsec` since 1970-01-01T00:00:00Z (nsec may be any value; it
  // is normalised), shown at `offset` seconds east of UTC.
  static Timestamp FromUnix(int64_t sec, int64_t nsec, int32_t offset = 0) noexcept;
  static Timestamp FromUnixNano(int64_t ns, int32_t offset = 0) noexcept;

  struct Civil {
    int64_t year = 1;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0, minute = 0, second = 0;
    int32_t nanosecond = 0;
  };
  // The instant whose wall clock at `offset` reads `c`. Fields out of their
  // range are normalised (day 32 of January is 1 February).
  static Timestamp FromCivil(const Civil& c, int32_t offset = 0) noexcept;
  // The wall clock of the instant in its own zone.
  Civil ToCivil() const noexcept;

  bool IsZero() const noexcept { return sec_ == 0 && nsec_ == 0; }
  int64_t Unix() const noexcept;
  int64_t UnixNano() const noexcept;  // meaningful for years 1678..2262
  int32_t Nanosecond() const noexcept { return nsec_; }
  int32_t Offset() const noexcept { return offset_; }
  Timestamp UTC() const noexcept { return In(0); }
  Timestamp In(int32_t offset) const noexcept;
  // The same instant (zones may differ).
  bool Equal(const Timestamp& o) const noexcept { return sec_ == o.sec_ && nsec_ == o.nsec_; }
  bool operator==(const Timestamp&) const = default;

  // RFC 3339 with the fraction trimmed of trailing zeros (none when zero) and
  // "Z" for a zero offset: 2021-03-04T05:06:07.5Z, 2021-03-04T05:06:07+01:00.
  // `nanos` false writes no fraction at all.
  void AppendRFC3339(std::string& out, bool nanos = true) const;
  // The same text written at `out`, which has room for kMaxRFC3339 bytes;
  // returns its length.
  static constexpr size_t kMaxRFC3339 = 48;
  size_t PutRFC3339(char* out, bool nanos = true) const noexcept;
  std::string FormatRFC3339(bool nanos = true) const;
  // YYYY-MM-DDThh:mm:ss, an optional fraction after "." or "," (digits past
  // the ninth ignored), then "Z" or ±hh:mm. Fields out of range fail.
  static base::ErrorOr<Timestamp> ParseRFC3339(std::string_view text);

 private:
  int64_t sec_ = 0;  // since 0001-01-01T00:00:00Z
  int32_t nsec_ = 0;
  int32_t offset_ = 0;
};

}  // namespace json

namespace reflect {
template <>
struct Describe<json::Timestamp> {
  static std::string Name() { return "Timestamp"; }
  static const TypeDesc* Get();  // a record without fields
};
}  // namespace reflect
