// The bar driver's clock: its shortcuts must give exactly what the calendar and the bucket rules give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "interpreter/bar_clock.hpp"
#include "support/time/bar_bucket.hpp"

namespace duru {
namespace {

TEST(BarClockTest, CloseTimesMatchTheBucketRules) {
  const std::int64_t instants[] = {0, 59999, 1704067199999, 1704067200000, 1704153599000, 1709164800000 + 123456,
                                   -86400000 - 1, -1, 253402300799000};
  const char* timeframes[] = {"1", "7", "60", "45", "1S", "7S", "30S", "240", "1440", "D", "W", "M", "3D"};
  for (const char* tf : timeframes) {
    BarClock clock;
    for (std::int64_t t : instants) {
      Result<std::int64_t> expected = bar_close_time(t, std::string_view(tf), std::nullopt);
      Result<std::int64_t> got = clock.bar_close(tf, t);
      ASSERT_EQ(bool(expected), bool(got)) << tf << " " << t;
      if (expected) EXPECT_EQ(*got, *expected) << tf << " " << t;
      else EXPECT_EQ(got.error().to_string(), expected.error().to_string());
    }
  }
  BarClock clock;
  EXPECT_EQ(clock.bar_close("x", 0).error().to_string(), "invalid timeframe: x");
  EXPECT_FALSE(clock.intraday());
  clock.chart_timeframe("15");
  EXPECT_TRUE(clock.intraday());
  clock.chart_timeframe("D");
  EXPECT_FALSE(clock.intraday());
}

TEST(BarClockTest, FieldsWithinADayReuseTheDateAndFollowTheTime) {
  BarClock clock;
  const std::int64_t instants[] = {1704067200000, 1704067200000 + 3723000, 1704153599999, 1704153600000,
                                   1704067200000, -1, 0};
  for (std::int64_t t : instants) {
    Result<CalendarFields> got = clock.utc_fields(t);
    Result<CalendarFields> expected = calendar_fields(t, std::nullopt);
    ASSERT_TRUE(got && expected) << t;
    EXPECT_EQ(std::tie(got->year, got->month, got->day, got->hour, got->minute, got->second, got->iso_week,
                       got->weekday),
              std::tie(expected->year, expected->month, expected->day, expected->hour, expected->minute,
                       expected->second, expected->iso_week, expected->weekday))
        << t;
    EXPECT_EQ(clock.utc_day_start() % 86400000, 0) << t;
    EXPECT_LE(clock.utc_day_start(), t);
    EXPECT_GT(clock.utc_day_start() + 86400000, t);
  }
}

}  // namespace
}  // namespace duru
