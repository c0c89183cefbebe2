/*
 * Checks Timestamp against fixed instants: the zero value, RFC 3339 parsing and formatting round
 * trips with their Unix seconds, rejected inputs, and conversions between zones and civil fields.
 */
#include "json/timestamp.h"

#include <gtest/gtest.h>

namespace json {
namespace {

TEST(Timestamp, ZeroIsYearOne) {
  Timestamp t;
  EXPECT_TRUE(t.IsZero());
  EXPECT_EQ(t.FormatRFC3339(), "0001-01-01T00:00:00Z");
  // The zero value is year one, 62135596800 seconds before the Unix epoch, so FromUnix(0, 0) lands
  // elsewhere and is not zero.
  EXPECT_EQ(t.Unix(), -62135596800);
  EXPECT_FALSE(Timestamp::FromUnix(0, 0).IsZero());
}

TEST(Timestamp, RFC3339RoundTrips) {
  struct Case {
    const char* in;
    const char* out;
    int64_t unix;
  } cases[] = {
      {"2021-03-04T05:06:07Z", "2021-03-04T05:06:07Z", 1614834367},
      {"2021-03-04T05:06:07.5+01:00", "2021-03-04T05:06:07.5+01:00", 1614830767},
      {"2021-03-04T05:06:07,123456789123-05:30", "2021-03-04T05:06:07.123456789-05:30", 1614854167},
      {"2000-02-29T23:59:59Z", "2000-02-29T23:59:59Z", 951868799},
      {"1969-12-31T23:59:59.000000001Z", "1969-12-31T23:59:59.000000001Z", -1},
  };
  // The comma case keeps only nine fraction digits and prints them after a dot; the -05:30 case
  // reads 05:06:07 local as 10:36:07Z, 19800 seconds after the Z case.
  for (const auto& c : cases) {
    auto t = Timestamp::ParseRFC3339(c.in);
    ASSERT_TRUE(t.ok()) << c.in << ": " << t.error().message();
    EXPECT_EQ(t->FormatRFC3339(), c.out);
    EXPECT_EQ(t->Unix(), c.unix) << c.in;
  }
  // Rejected in turn: a space separator, month 13, 29 February in a common year, hour 24, no zone,
  // an empty fraction and empty text.
  for (const char* bad : {"2021-03-04 05:06:07Z", "2021-13-04T05:06:07Z", "2021-02-29T05:06:07Z",
                          "2021-03-04T24:00:00Z", "2021-03-04T05:06:07", "2021-03-04T05:06:07.Z", ""}) {
    EXPECT_FALSE(Timestamp::ParseRFC3339(bad).ok()) << bad;
  }
}

TEST(Timestamp, CivilAndZones) {
  Timestamp t = Timestamp::FromUnixNano(1600000000123456789);
  EXPECT_EQ(t.FormatRFC3339(), "2020-09-13T12:26:40.123456789Z");
  EXPECT_EQ(t.FormatRFC3339(false), "2020-09-13T12:26:40Z");
  Timestamp local = t.In(2 * 3600);
  EXPECT_TRUE(local.Equal(t));
  // In keeps the instant but changes the offset, so Equal holds while the defaulted == also
  // compares the offset and fails.
  EXPECT_FALSE(local == t);
  EXPECT_EQ(local.ToCivil().hour, 14);
  EXPECT_EQ(local.UnixNano(), 1600000000123456789);
  // FromCivil normalises the same day that ParseRFC3339 rejects above, carrying 29 February 2021
  // into 1 March.
  Timestamp feb = Timestamp::FromCivil({.year = 2021, .month = 2, .day = 29});
  EXPECT_EQ(feb.FormatRFC3339(), "2021-03-01T00:00:00Z");
}

}  // namespace
}  // namespace json
