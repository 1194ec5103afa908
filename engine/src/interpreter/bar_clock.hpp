// What the bar driver reads of the clock on every bar, kept between bars so that a bar costs no timeframe
// parsing, at most one calendar conversion per UTC day and, on charts in seconds or minutes, no division
// while the bars follow each other bucket by bucket: the chart timeframe as read, the UTC date of the last
// bar (already as the numbers a bar publishes, which change once a day), and the last bar's bucket.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "interpreter/calendar.hpp"
#include "support/error.hpp"
#include "support/time/timeframe.hpp"
#include "values/value.hpp"

namespace duru {

// The UTC calendar fields of a bar as the numbers it publishes, in the order of the names from dayofmonth to
// weekofyear; the day of the week counts from 1 on Sunday to 7 on Saturday.
struct UtcFieldNumbers {
  double day = 1, month = 1, year = 1970, weekday = 5, hour = 0, minute = 0, second = 0, iso_week = 1;
};

class BarClock {
 public:
  // Takes the UTC calendar fields of an instant (the date parts reused while the UTC day stays the same) for
  // utc_field_numbers(), or returns the calendar's error, with the numbers unchanged.
  Status utc_fields(std::int64_t ms) {
    if (ms >= day_start_ && ms < day_end_) [[likely]] {
      // Within the day: only the time of day changes, and a step of one minute or one hour that stays in
      // its hour or day moves that one field.
      const std::int64_t step = ms - last_ms_;
      if (step == kMinuteMs && numbers_.minute < 59) {
        numbers_.minute += 1;
      } else if (step == kHourMs && numbers_.hour < 23) {
        numbers_.hour += 1;
      } else {
        set_time_of_day(ms);
      }
      last_ms_ = ms;
      return {};
    }
    return new_day_fields(ms);
  }
  // The fields of the last instant given to `utc_fields`.
  const UtcFieldNumbers& utc_field_numbers() const { return numbers_; }

  // The start (ms) of the UTC day of the last instant given to `utc_fields`.
  std::int64_t utc_day_start() const { return day_start_; }

  // The chart timeframe read from its text, read again only when the text changes; nothing for a text that
  // is not a timeframe.
  const std::optional<Timeframe>& chart_timeframe(std::string_view text);
  // The same for a String value; the same text storage as last time is known without comparing the text (the
  // clock holds a reference to it, so the storage cannot have been reused for another text).
  const std::optional<Timeframe>& chart_timeframe(const Value& text) {
    if (timeframe_read_ && text.payload_identity() == timeframe_value_.payload_identity() &&
        timeframe_value_.is_string()) [[likely]]
      return timeframe_;
    return read_timeframe(text);
  }

  // The close time of the chart bar that opens at `time_ms` (UTC), or the bucket error; "invalid timeframe: "
  // and the text when the chart timeframe is none.
  Result<std::int64_t> bar_close(std::string_view timeframe_text, std::int64_t time_ms);
  Result<std::int64_t> bar_close(const Value& timeframe_text, std::int64_t time_ms) {
    chart_timeframe(timeframe_text);
    return bar_close(time_ms);
  }
  // bar_close for the timeframe text last read (the bar driver's chart timeframe, read earlier in the bar).
  // The next bucket of the same day, the usual case of a bar after a bar, takes no call; nor does the bucket
  // of the last call (the bar's close asked again later in the same bar).
  Result<std::int64_t> bar_close(std::int64_t time_ms) {
    if (intraday() && time_ms < bucket_day_end_) [[likely]] {
      if (time_ms >= bucket_close_ && time_ms - bucket_close_ < bucket_ms_ &&
          bucket_close_ + bucket_ms_ < bucket_day_end_) {
        bucket_open_ = bucket_close_;
        bucket_close_ += bucket_ms_;
        return bucket_close_;
      }
      if (time_ms >= bucket_open_ && time_ms < bucket_close_) return bucket_close_;
    }
    return close_of(timeframe_text_, time_ms);
  }

  // Whether the chart timeframe counts seconds or minutes (a trading day is then the UTC day).
  bool intraday() const { return intraday_; }

 private:
  static constexpr std::int64_t kDayMs = 86400000, kHourMs = 3600000, kMinuteMs = 60000;
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();

  const std::optional<Timeframe>& read_timeframe(std::string_view text);
  const std::optional<Timeframe>& read_timeframe(const Value& text);
  Result<std::int64_t> close_of(std::string_view timeframe_text, std::int64_t time_ms);
  // The close of an intraday bucket, through the last bucket when `time_ms` lies in it or in the one after it
  // on the same UTC day; nothing when the bucket leaves the calendar's range.
  std::optional<std::int64_t> intraday_close(std::int64_t time_ms);

  Status new_day_fields(std::int64_t ms);
  // Sets the hour, minute and second of `ms`, an instant of the day that starts at day_start_.
  void set_time_of_day(std::int64_t ms) {
    const auto second = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms - day_start_) / 1000);
    numbers_.hour = static_cast<double>(second / 3600);
    numbers_.minute = static_cast<double>(second / 60 % 60);
    numbers_.second = static_cast<double>(second % 60);
  }

  // UTC day of the last `utc_fields`: its start and end (no instant lies in it before the first), the
  // numbers of its fields, the date parts set once a day, and the instant they are the fields of.
  std::int64_t day_start_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t day_end_ = kNever;
  UtcFieldNumbers numbers_;
  std::int64_t last_ms_ = 0;

  std::string timeframe_text_;
  Value timeframe_value_;  // the String last given, kept alive so that its storage identifies its text
  std::optional<Timeframe> timeframe_;
  bool timeframe_read_ = false;
  bool intraday_ = false;  // the timeframe counts seconds or minutes

  // Last intraday bucket [bucket_open_, bucket_close_) of the UTC day that ends at bucket_day_end_, with the
  // length of a bucket; bucket_open_ kNever when there is none.
  std::int64_t bucket_open_ = kNever, bucket_close_ = kNever, bucket_day_end_ = kNever, bucket_ms_ = 0;
};

}  // namespace duru
