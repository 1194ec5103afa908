// Bar buckets: alignment per unit, the local calendar across changes of offset, and the bucket errors.
#include "support/time/bar_bucket.hpp"

#include <gtest/gtest.h>

#include "support/time/civil_date.hpp"

namespace duru {
namespace {

struct BucketCase {
  std::int64_t time;
  const char* timeframe;
  std::optional<std::string_view> zone;
  std::int64_t open;
  std::int64_t close;
};

TEST(BarBucket, OpenAndCloseTimes) {
  const BucketCase cases[] = {
      {1705298399000, "240", std::nullopt, 1705291200000, 1705305600000},  // 05:59:59 -> 04:00-08:00
      {1705361400000, "240", std::nullopt, 1705348800000, 1705363200000},  // 23:30 -> 20:00-00:00
      {1705363080000, "7", std::nullopt, 1705362900000, 1705363320000},    // 23:55 bucket ends at 00:02
      {1705312859500, "30S", std::nullopt, 1705312830000, 1705312860000},
      {1705312859500, "1440", std::nullopt, 1705276800000, 1705363200000},
      {1705312859500, "2880", std::nullopt, 1705276800000, 1705449600000},
      {302400000, "W", std::nullopt, -259200000, 345600000},              // Sunday 1970-01-04
      {950400000, "2W", std::nullopt, 345600000, 1555200000},             // 1970-01-12: k = 1 rounds to 0
      {0, "2W", std::nullopt, -864000000, 345600000},                     // before the first Monday
      {1704024000000, "3D", std::nullopt, 1703894400000, 1704067200000},  // last 3D of 2023 is two days
      {1704196800000, "3D", std::nullopt, 1704067200000, 1704326400000},  // buckets restart on 1 January
      {1715904000000, "3M", std::nullopt, 1711929600000, 1719792000000},
      {1735646400000, "D", std::nullopt, 1735603200000, 1735689600000},
      {1735646400000, "D", "UTC+5:30", 1735583400000, 1735669800000},
      // New York: the day clocks go forward lasts 23 hours, the day they go back 25.
      {1710086400000, "D", "America/New_York", 1710046800000, 1710129600000},
      {1730653200000, "D", "America/New_York", 1730606400000, 1730696400000},
      // 01:30 EST, the second 01:30 of that night: the local 01:00 open takes the earlier offset.
      {1730615400000, "60", "America/New_York", 1730610000000, 1730617200000},
  };
  for (const auto& c : cases) {
    auto open = bar_open_time(c.time, c.timeframe, c.zone);
    auto close = bar_close_time(c.time, c.timeframe, c.zone);
    ASSERT_TRUE(open.ok()) << c.timeframe << " " << c.time << ": " << open.error().to_string();
    ASSERT_TRUE(close.ok()) << c.timeframe << " " << c.time << ": " << close.error().to_string();
    EXPECT_EQ(*open, c.open) << c.timeframe << " " << c.time;
    EXPECT_EQ(*close, c.close) << c.timeframe << " " << c.time;
  }
}

TEST(BarBucket, MonthsAlignToMultiplesFromYearZero) {
  // 5M buckets are counted from January of year 0: 2024-05 is month 24292, and 24290 is 2024-03.
  auto open = bar_open_time(1715904000000, "5M", std::nullopt);
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(*open, days_from_civil(2024, 3, 1) * 86400000);
  auto close = bar_close_time(1715904000000, "5M", std::nullopt);
  ASSERT_TRUE(close.ok());
  EXPECT_EQ(*close, days_from_civil(2024, 8, 1) * 86400000);
}

TEST(BarBucket, Errors) {
  const std::int64_t last_day = days_from_civil(32767, 12, 31) * 86400000 + 43200000;
  const std::int64_t last_month = days_from_civil(32767, 12, 15) * 86400000;
  const std::int64_t first_month = days_from_civil(-32767, 1, 15) * 86400000;
  // The calendar's first day is not a Monday, so its week would open before the calendar begins.
  const std::int64_t first_day = days_from_civil(-32767, 1, 1);
  ASSERT_NE(days_since_monday(first_day), 0u);
  const std::int64_t first_week = first_day * 86400000;
  struct ErrorCase {
    std::int64_t time;
    const char* timeframe;
    std::optional<std::string_view> zone;
    bool close;
    std::string message;
  };
  const ErrorCase cases[] = {
      // An hourly bucket opening at 01:00 on the spring-forward day closes in the skipped hour.
      {1710052200000, "60", "America/New_York", true,
       "local time 2024-03-10T02:00:00 is invalid for timezone America/New_York"},
      // Sao Paulo skipped midnight on 2018-11-04: the daily bucket cannot open.
      {1541343600000, "D", "America/Sao_Paulo", false,
       "local time 2018-11-04T00:00:00 is invalid for timezone America/Sao_Paulo"},
      {0, "xyz", std::nullopt, false, "invalid timeframe: xyz"},
      {0, "0D", std::nullopt, true, "invalid timeframe: 0D"},
      {0, "D", "america/new_york", false, "unsupported timezone: america/new_york"},
      {0, "D", "../../etc/passwd", true, "unsupported timezone: ../../etc/passwd"},
      {INT64_MAX, "D", std::nullopt, false, "invalid timestamp: 9223372036854775807"},
      {last_day, "D", std::nullopt, true,
       "invalid daily close bucket for timestamp " + std::to_string(last_day)},
      {last_month, "M", std::nullopt, true,
       "invalid monthly close bucket for timestamp " + std::to_string(last_month)},
      {first_week, "W", std::nullopt, false,
       "invalid daily bucket for timestamp " + std::to_string(first_week)},
      {first_month, "5M", std::nullopt, false,
       "invalid monthly bucket for timestamp " + std::to_string(first_month)},
  };
  for (const auto& c : cases) {
    auto r =
        c.close ? bar_close_time(c.time, c.timeframe, c.zone) : bar_open_time(c.time, c.timeframe, c.zone);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().to_string(), c.message);
  }
}

}  // namespace
}  // namespace duru
