// The bar driver's clock: its shortcuts must give exactly what the calendar and the bucket rules give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "interpreter/bar_clock.hpp"
#include "support/time/bar_bucket.hpp"

namespace duru {
namespace {

// Bars from `start`, `step` apart, each asking the clock for its close `asks` times.
struct Walk {
  const char* timeframe;
  std::int64_t start, step;
  int bars;
};

void walk_closes(const Walk& w, int asks) {
  BarClock clock;
  const Value timeframe = Value::string(w.timeframe);
  for (int i = 0; i < w.bars; ++i) {
    const std::int64_t t = w.start + w.step * i;
    Result<std::int64_t> expected = bar_close_time(t, std::string_view(w.timeframe), std::nullopt);
    for (int ask = 0; ask < asks; ++ask) {
      Result<std::int64_t> got = clock.bar_close(timeframe, t);
      ASSERT_EQ(bool(expected), bool(got)) << w.timeframe << " " << t << " ask " << ask;
      if (expected) {
        EXPECT_EQ(*got, *expected) << w.timeframe << " " << t << " ask " << ask;
      }
    }
  }
}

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
  // Whether a timeframe is intraday follows the text it was last given, also in a value.
  const std::pair<const char*, bool> intraday[] = {{"15", true}, {"D", false}, {"30S", true}, {"x", false},
                                                   {"1", true},  {"W", false}, {"240", true}, {"M", false}};
  for (const auto& [tf, expected] : intraday) {
    clock.chart_timeframe(tf);
    EXPECT_EQ(clock.intraday(), expected) << tf;
  }
  for (const auto& [tf, expected] : intraday) {
    clock.chart_timeframe(Value::string(tf));
    EXPECT_EQ(clock.intraday(), expected) << tf;
  }
}

// Bars that follow each other, bucket by bucket or at other steps, across midnights and the edges of the
// calendar, get the closes of the bucket rules, whatever the clock kept from the bars before.
TEST(BarClockTest, CloseTimesOfSuccessiveBars) {
  const Walk walks[] = {
      {"1", 1704153600000 - 5 * 60000, 60000, 12},
      {"7", 1704153600000 - 30 * 60000, 60000, 50},
      {"7", 1704153600000 - 30 * 60000, 7 * 60000, 12},
      {"45", -86400000 - 3 * 2700000, 2700000, 10},
      {"1440", 1704067200000 - 30 * 60000, 3600000, 30},
      {"30S", 1704153600000 - 95000, 15000, 20},
      {"7S", 1704153600000 - 20000, 7000, 10},
      {"5", 253402300799000 - 12 * 60000, 60000, 15},
      {"60", 1704067200000, 3600000 * 25, 4},
      {"15", 1704067200000, -900000, 5},
      {"D", 1704067200000, 86400000, 3},
  };
  for (const Walk& w : walks) walk_closes(w, 1);
  // Another text under the same clock is read again, also when it comes in another value.
  BarClock clock;
  EXPECT_EQ(*clock.bar_close(Value::string("15"), 1704067260000), 1704068100000);
  EXPECT_EQ(*clock.bar_close(Value::string("5"), 1704067260000), 1704067500000);
  EXPECT_EQ(*clock.bar_close("60", 1704067260000), 1704070800000);
  EXPECT_EQ(*clock.bar_close(Value::string("5"), 1704067260000), 1704067500000);
}

// The driver asks for a bar's close again at the bar's end: the answer stays the bucket rules' close, before
// and after the clock moved on to the next bucket, a later day or another step.
TEST(BarClockTest, CloseOfTheSameBarAskedAgain) {
  const Walk walks[] = {
      {"60", 1704067200000 - 3 * 3600000, 3600000, 8},
      {"7", 1704153600000 - 30 * 60000, 60000, 40},
      {"30S", 1704153600000 - 95000, 15000, 20},
      {"5", 253402300799000 - 12 * 60000, 60000, 15},
      {"15", 1704067200000, -900000, 5},
      {"D", 1704067200000, 86400000, 3},
  };
  for (const Walk& w : walks) walk_closes(w, 3);
}

// The numbers the clock keeps for a bar are the calendar's fields, the day of the week counted from Sunday.
void expect_fields_of(const BarClock& clock, std::int64_t t) {
  Result<CalendarFields> f = calendar_fields(t, std::nullopt);
  ASSERT_TRUE(f) << t;
  const unsigned sunday_first[] = {2, 3, 4, 5, 6, 7, 1};  // Monday .. Sunday
  const UtcFieldNumbers& got = clock.utc_field_numbers();
  const double expected[] = {double(f->day),    double(f->month),  double(f->year),   double(sunday_first[f->weekday]),
                             double(f->hour),   double(f->minute), double(f->second), double(f->iso_week)};
  const double numbers[] = {got.day, got.month, got.year, got.weekday, got.hour, got.minute, got.second, got.iso_week};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(numbers[i], expected[i]) << t << " field " << i;
}

TEST(BarClockTest, FieldsWithinADayReuseTheDateAndFollowTheTime) {
  BarClock clock;
  const std::int64_t instants[] = {1704067200000, 1704067200000 + 3723000, 1704153599999, 1704153600000,
                                   1704067200000, -1, 0, -86400000 - 1, -86400000 + 59999, 1704326400000 + 45296000};
  for (std::int64_t t : instants) {
    ASSERT_TRUE(clock.utc_fields(t)) << t;
    expect_fields_of(clock, t);
    EXPECT_EQ(clock.utc_day_start() % 86400000, 0) << t;
    EXPECT_LE(clock.utc_day_start(), t);
    EXPECT_GT(clock.utc_day_start() + 86400000, t);
  }
  // A week of hourly bars, every day of the week once.
  for (std::int64_t t = 1704067200000; t < 1704067200000 + 7 * 86400000; t += 3600000) {
    ASSERT_TRUE(clock.utc_fields(t)) << t;
    expect_fields_of(clock, t);
  }
  // An instant past the calendar fails and leaves the fields as they were; the day before it still converts.
  const std::int64_t past_calendar = 971890963200000;  // 1 January 32768
  ASSERT_FALSE(calendar_fields(past_calendar, std::nullopt));
  const std::int64_t before = 1704067200000 + 3723000;
  ASSERT_TRUE(clock.utc_fields(before));
  EXPECT_FALSE(clock.utc_fields(past_calendar));
  expect_fields_of(clock, before);
  ASSERT_TRUE(clock.utc_fields(past_calendar - 1));
  const UtcFieldNumbers& last = clock.utc_field_numbers();
  EXPECT_EQ(std::make_tuple(last.year, last.month, last.day, last.hour), std::make_tuple(32767.0, 12.0, 31.0, 23.0));
}

// Bars a minute or an hour apart move that one field: across hours, midnights, steps of other lengths, steps
// back, and a failed instant between two bars, the fields stay the calendar's.
TEST(BarClockTest, FieldsOfSuccessiveBars) {
  const std::int64_t past_calendar = 971890963200000;  // 1 January 32768, beyond the calendar
  struct Steps {
    std::int64_t start;
    std::vector<std::int64_t> steps;  // repeated in turn
    int bars;
  };
  const Steps walks[] = {
      {1704153600000 - 90 * 60000 + 17000, {60000}, 200},
      {1704067200000 - 5 * 3600000 + 61000, {3600000}, 60},
      {-86400000 - 30 * 60000 - 1, {60000}, 100},
      {1704067200000 + 59 * 60000, {60000, 60000, -60000, 120000, 3600000, -3600000, 1000}, 120},
      {1704067200000 + 22 * 3600000, {3600000, 60000, 1800000}, 40},
  };
  for (const Steps& w : walks) {
    BarClock clock;
    std::int64_t t = w.start;
    for (int i = 0; i < w.bars; ++i) {
      ASSERT_TRUE(clock.utc_fields(t)) << t;
      expect_fields_of(clock, t);
      if (i % 7 == 3) {
        EXPECT_FALSE(clock.utc_fields(past_calendar));
      }
      t += w.steps[static_cast<std::size_t>(i) % w.steps.size()];
    }
  }
}

// The close for the timeframe last read is the close of that timeframe, whichever text was read last.
TEST(BarClockTest, CloseForTheTimeframeLastRead) {
  BarClock clock;
  const std::int64_t t = 1704067260000;
  const std::pair<const char*, std::int64_t> reads[] = {
      {"5", 1704067500000}, {"60", 1704070800000}, {"D", 1704153600000}, {"1", 1704067320000}, {"5", 1704067500000}};
  for (const auto& [tf, close] : reads) {
    clock.chart_timeframe(Value::string(tf));
    EXPECT_EQ(*clock.bar_close(t), close) << tf;
    EXPECT_EQ(*clock.bar_close(t), close) << tf;
  }
  clock.chart_timeframe("15");
  EXPECT_EQ(*clock.bar_close(t), 1704068100000);
  clock.chart_timeframe("x");
  EXPECT_EQ(clock.bar_close(t).error().to_string(), "invalid timeframe: x");
}

}  // namespace
}  // namespace duru
