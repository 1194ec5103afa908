// Calendar fields and the session test.
#include <gtest/gtest.h>

#include <limits>

#include "interpreter/calendar.hpp"
#include "support/time/civil_date.hpp"

namespace duru {
namespace {

// Milliseconds of a UTC date and time.
std::int64_t utc(std::int32_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0) {
  return (days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s) * 1000;
}

TEST(CalendarTest, FieldsInUtc) {
  struct Case {
    std::int64_t ms;
    std::int32_t year;
    unsigned month, day, hour, minute, second, iso_week, weekday;
  };
  const Case cases[] = {
      {0, 1970, 1, 1, 0, 0, 0, 1, 3},                  // a Thursday
      {1609632000000, 2021, 1, 3, 0, 0, 0, 53, 6},     // Sunday in ISO week 53 of 2020
      {1735516800000, 2024, 12, 30, 0, 0, 0, 1, 0},    // Monday in ISO week 1 of 2025
      {-1, 1969, 12, 31, 23, 59, 59, 1, 2},            // the millisecond before the epoch
      {utc(2024, 2, 29, 13, 45, 7), 2024, 2, 29, 13, 45, 7, 9, 3},
  };
  for (const Case& c : cases) {
    auto f = calendar_fields(c.ms, std::nullopt);
    ASSERT_TRUE(f) << c.ms;
    EXPECT_EQ(f->year, c.year) << c.ms;
    EXPECT_EQ(f->month, c.month) << c.ms;
    EXPECT_EQ(f->day, c.day) << c.ms;
    EXPECT_EQ(f->hour, c.hour) << c.ms;
    EXPECT_EQ(f->minute, c.minute) << c.ms;
    EXPECT_EQ(f->second, c.second) << c.ms;
    EXPECT_EQ(f->iso_week, c.iso_week) << c.ms;
    EXPECT_EQ(f->weekday, c.weekday) << c.ms;
  }
}

TEST(CalendarTest, ZoneAndRangeErrors) {
  EXPECT_TRUE(calendar_fields(0, " utc "));
  EXPECT_TRUE(calendar_fields(0, ""));
  auto zone = calendar_fields(0, " Mars/Olympus ");
  ASSERT_FALSE(zone);
  EXPECT_EQ(zone.error().to_string(), "unsupported timezone: Mars/Olympus");
  auto range = calendar_fields(std::numeric_limits<std::int64_t>::max(), std::nullopt);
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error().to_string(), "invalid timestamp: 9223372036854775807");
}

TEST(CalendarTest, TimeInSession) {
  // 2024-01-01 is a Monday, 2024-01-02 a Tuesday.
  struct Case {
    std::int64_t ms;
    const char* session;
    bool inside;
  };
  const Case cases[] = {
      {utc(2024, 1, 1, 16, 0), "0930-1600", false},  // the end is exclusive
      {utc(2024, 1, 1, 9, 30), "0930-1600", true},
      {utc(2024, 1, 1, 9, 29), "0930-1600", false},
      {utc(2024, 1, 1, 15, 59), "0930-1600", true},
      {utc(2024, 1, 2, 1, 0), "2200-0200:2", true},   // early part of Monday's overnight session
      {utc(2024, 1, 1, 1, 0), "2200-0200:2", false},  // that belongs to Sunday's session
      {utc(2024, 1, 1, 23, 0), "2200-0200:2", true},
      {utc(2024, 1, 2, 23, 0), "2200-0200:2", false},
      {utc(2024, 1, 1, 1, 0), "2200-0200", true},
      {utc(2024, 1, 1, 3, 0), "2200-0200", false},
      {utc(2024, 1, 6, 12, 0), "24x7", true},
      {utc(2024, 1, 6, 12, 0), "0930-0930:7", true},  // start = end covers the listed day
      {utc(2024, 1, 6, 12, 0), "0930-0930:23456", false},
      {utc(2024, 1, 1, 10, 0), "xyz", false},
      {utc(2024, 1, 1, 10, 0), "0930-1600:2 3", false},
      {utc(2024, 1, 1, 17, 30), "0930-1600,1700-1800:23456", true},
  };
  for (const Case& c : cases) {
    auto r = time_in_session(c.ms, c.session, std::nullopt);
    ASSERT_TRUE(r) << c.session;
    EXPECT_EQ(*r, c.inside) << c.session << " at " << c.ms;
  }
  auto zone = time_in_session(0, "0930-1600", "Nowhere/Zone");
  ASSERT_FALSE(zone);
  EXPECT_EQ(zone.error().to_string(), "unsupported timezone: Nowhere/Zone");
  // The local time of the zone decides: 14:00 UTC is 09:00 in New York in January.
  auto local = time_in_session(utc(2024, 1, 2, 14, 0), "0930-1600", "America/New_York");
  ASSERT_TRUE(local);
  EXPECT_FALSE(*local);
  local = time_in_session(utc(2024, 1, 2, 14, 30), "0930-1600", "America/New_York");
  ASSERT_TRUE(local);
  EXPECT_TRUE(*local);
}

}  // namespace
}  // namespace duru
