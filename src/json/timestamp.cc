/*
 * Converts Timestamp values between Unix seconds, civil date fields and RFC 3339 text. A Timestamp
 * keeps seconds counted from year 1, nanoseconds normalized to 0..999999999, and a zone offset in
 * seconds. The offset changes only the civil and text views, never the instant. FromCivil
 * subtracts the offset to reach UTC and ToCivil adds it back; parsing builds civil fields and goes
 * through FromCivil, while formatting goes through ToCivil. A reflect descriptor registers
 * Timestamp as a struct.
 */
#include "json/timestamp.h"

#include "base/text.h"

namespace json {
namespace {

constexpr int64_t kUnixToInternal = 62135596800;  // seconds from year 1 to 1970
constexpr int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity: for a = -7, b = 2, C++ gives q = -3 with remainder -1, and the
// signs differ, so the result is -4.
int64_t FloorDiv(int64_t a, int64_t b) noexcept {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) noexcept {
  // Counts years from March, so February's leap day falls at the end of a counted year; January
  // and February belong to the previous one.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Day of the year from March 1: March 1 gives (0 + 2) / 5 = 0, and January 1 (m = 1, so 153 * 10
  // + 2 = 1532) gives 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 Gregorian years. Subtracting 719468 makes 1970-01-01 come
  // out as 0 (year 1969, era 4, doe 135080; 4 * 146097 + 135080 = 719468).
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) noexcept {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Year of the era, 0..399, after removing the leap days counted so far.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // A month index of 10 or 11 is January or February, which belongs to the next civil year.
  y = yoe + era * 400 + (m <= 2);
}

// m must be 1..12. Gregorian leap rule: 1900 gives 28 and 2000 gives 29.
int DaysIn(int64_t y, int m) noexcept {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

}  // namespace

// Moves whole seconds out of nsec so it ends in 0..999999999: sec 5, nsec -1 becomes sec 4, nsec
// 999999999.
Timestamp Timestamp::FromUnix(int64_t sec, int64_t nsec, int32_t offset) noexcept {
  sec += FloorDiv(nsec, 1'000'000'000);
  nsec -= FloorDiv(nsec, 1'000'000'000) * 1'000'000'000;
  Timestamp t;
  t.sec_ = sec + kUnixToInternal;
  t.nsec_ = static_cast<int32_t>(nsec);
  t.offset_ = offset;
  return t;
}

Timestamp Timestamp::FromUnixNano(int64_t ns, int32_t offset) noexcept {
  return FromUnix(0, ns, offset);
}

// A month outside 1..12 carries into the year (2000-13 becomes 2001-01). The day is added as an
// offset from the 1st, so day 32 rolls into the next month. The offset is subtracted because the
// fields are local time.
Timestamp Timestamp::FromCivil(const Civil& c, int32_t offset) noexcept {
  int64_t y = c.year;
  int64_t m0 = c.month - 1;
  y += FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  int64_t days = DaysFromCivil(y, static_cast<int>(m0 + 1), 1) + (c.day - 1);
  int64_t secs = days * kSecondsPerDay + int64_t{c.hour} * 3600 + int64_t{c.minute} * 60 + c.second - offset;
  return FromUnix(secs, c.nanosecond, offset);
}

Timestamp::Civil Timestamp::ToCivil() const noexcept {
  int64_t local = sec_ - kUnixToInternal + offset_;
  // FloorDiv keeps rem in 0..86399 for times before 1970 too.
  int64_t days = FloorDiv(local, kSecondsPerDay);
  int64_t rem = local - days * kSecondsPerDay;
  Civil c;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  c.nanosecond = nsec_;
  return c;
}

int64_t Timestamp::Unix() const noexcept { return sec_ - kUnixToInternal; }
int64_t Timestamp::UnixNano() const noexcept { return Unix() * 1'000'000'000 + nsec_; }

// The same instant, shown in another zone.
Timestamp Timestamp::In(int32_t offset) const noexcept {
  Timestamp t = *this;
  t.offset_ = offset;
  return t;
}

void Timestamp::AppendRFC3339(std::string& out, bool nanos) const {
  char buf[kMaxRFC3339];
  out.append(buf, PutRFC3339(buf, nanos));
}

size_t Timestamp::PutRFC3339(char* buf, bool nanos) const noexcept {
  Civil c = ToCivil();
  char* p = buf;
  // Writes v as exactly `width` digits, zero-padded, from right to left; higher digits that do not
  // fit are dropped.
  auto put = [&p](int64_t v, int width) {
    char* end = p + width;
    for (char* q = end - 1; q >= p; --q) {
      *q = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p = end;
  };
  int64_t year = c.year;
  if (year < 0) {
    *p++ = '-';
    year = -year;
  }
  // The year gets 4, 5 or 6 digits, so 12345 is written as 5 digits with no padding.
  put(year, year > 9999 ? (year > 99999 ? 6 : 5) : 4);
  *p++ = '-';
  put(c.month, 2);
  *p++ = '-';
  put(c.day, 2);
  *p++ = 'T';
  put(c.hour, 2);
  *p++ = ':';
  put(c.minute, 2);
  *p++ = ':';
  put(c.second, 2);
  // The fraction is written only when asked for and nonzero, with trailing zeros trimmed:
  // 500000000 becomes ".5".
  if (nanos && c.nanosecond != 0) {
    *p++ = '.';
    char* start = p;
    put(c.nanosecond, 9);
    while (p > start && p[-1] == '0') --p;
  }
  if (offset_ == 0) {
    *p++ = 'Z';
  } else {
    // The offset is turned into whole minutes; -5400 seconds gives -90 and is written "-01:30".
    int off = offset_ / 60;
    *p++ = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    put(off / 60, 2);
    *p++ = ':';
    put(off % 60, 2);
  }
  return static_cast<size_t>(p - buf);
}

std::string Timestamp::FormatRFC3339(bool nanos) const {
  std::string s;
  AppendRFC3339(s, nanos);
  return s;
}

// Expects strictly YYYY-MM-DDTHH:MM:SS, then an optional fraction after '.' or ',', then 'Z' or
// ±HH:MM, and nothing after that.
base::ErrorOr<Timestamp> Timestamp::ParseRFC3339(std::string_view text) {
  size_t i = 0;
  auto fail = [&](std::string_view why) -> base::Error {
    return base::Errorf("parsing time {} as RFC 3339: {}", base::Quote(text), why);
  };
  auto digits = [&](int n, int& out) -> bool {
    if (i + n > text.size()) return false;
    int v = 0;
    for (int k = 0; k < n; ++k) {
      char ch = text[i + k];
      if (ch < '0' || ch > '9') return false;
      v = v * 10 + (ch - '0');
    }
    i += n;
    out = v;
    return true;
  };
  auto expect = [&](char ch) -> bool {
    if (i < text.size() && text[i] == ch) {
      ++i;
      return true;
    }
    return false;
  };
  int year, month, day, hour, minute, second;
  if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') || !digits(2, day) ||
      !expect('T') || !digits(2, hour) || !expect(':') || !digits(2, minute) || !expect(':') ||
      !digits(2, second)) {
    return fail("bad layout");
  }
  int32_t nsec = 0;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    size_t start = i;
    int scale = 100'000'000;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Each digit is scaled by its position: ".25" gives 2 * 100000000 + 5 * 10000000 =
      // 250000000. Digits past the ninth get scale 0, so they are dropped, not rounded.
      nsec += (text[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return fail("bad fraction");
  }
  int32_t offset = 0;
  if (expect('Z')) {
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    bool neg = text[i++] == '-';
    int oh, om;
    if (!digits(2, oh) || !expect(':') || !digits(2, om)) return fail("bad zone offset");
    if (oh > 23 || om > 59) return fail("zone offset out of range");
    offset = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  } else {
    return fail("missing zone");
  }
  // Ranges are checked only after the whole layout has matched.
  if (i != text.size()) return fail("extra text after the time");
  if (month < 1 || month > 12) return fail("month out of range");
  // DaysIn applies the leap rule, so 2001-02-29 is rejected.
  if (day < 1 || day > DaysIn(year, month)) return fail("day out of range");
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  // A leap second (60) is rejected.
  if (second > 59) return fail("second out of range");
  return FromCivil(Civil{year, month, day, hour, minute, second, nsec}, offset);
}

}  // namespace json

namespace reflect {

// Built on the first call; every later call returns the same descriptor.
const TypeDesc* Describe<json::Timestamp>::Get() {
  static const TypeDesc* d = new TypeDesc(
      TypeDesc::Spec{.kind = Kind::kStruct, .name = Name(), .ops = internal::ValueOps<json::Timestamp>()});
  return d;
}


}  // namespace reflect
