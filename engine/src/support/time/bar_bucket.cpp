// The bar of a timeframe that contains an instant: where it opens and where it closes.
#include "support/time/bar_bucket.hpp"

#include <string>

#include "support/time/time_zone.hpp"
#include "support/time/timeframe.hpp"

namespace duru {

namespace {

// Monday 1970-01-05, the first Monday after the epoch: weeks are counted from it.
constexpr std::int64_t kFirstMonday = 4;

Result<Timeframe> timeframe_or_error(std::string_view text) {
  auto timeframe = parse_timeframe(text);
  if (!timeframe) return EngineError("invalid timeframe: " + std::string(text));
  return *timeframe;
}

// The local date-time of a day count and second, or nothing when the day lies outside the calendar.
std::optional<LocalDateTime> local_at(std::int64_t days, std::int64_t second_of_day) {
  // Seconds past midnight carry into the day before the range check: second 86400 becomes second 0
  // of the next day.
  days += floor_div(second_of_day, 86400);
  second_of_day = floor_mod(second_of_day, 86400);
  if (!days_in_calendar_range(days)) return std::nullopt;
  return LocalDateTime{civil_from_days(days), static_cast<std::int32_t>(second_of_day), 0};
}

// The local start of the bucket, or the bucket error.
Result<LocalDateTime> local_bucket_start(const ZonedDateTime& at, Timeframe tf, std::int64_t time_ms) {
  // The count is a divisor for every unit, so it must not be zero.
  const std::int64_t n = tf.count;
  const std::int64_t s = at.local_second_of_day;
  std::optional<LocalDateTime> start;
  switch (tf.unit) {
    case TimeUnit::Seconds:
      // Seconds are counted from local midnight, so the buckets start afresh each day. With n =
      // 30, second 100 opens at 90.
      start = local_at(at.local_days, s - s % n);
      break;
    case TimeUnit::Minutes: {
      // Works in whole minutes of the local day: 09:47 is minute 587, and with n = 15 it falls
      // back to 585, which is 09:45.
      std::int64_t m = s / 60;
      start = local_at(at.local_days, (m - m % n) * 60);
      break;
    }
    case TimeUnit::Days: {
      // Day buckets are counted from 1 January, so they restart every year. With n = 3, day 5 goes
      // back (5 - 1) % 3 = 1 day and opens on day 4.
      std::int64_t d = at.day_of_year();
      start = local_at(at.local_days - (d - 1) % n, 0);
      break;
    }
    case TimeUnit::Weeks: {
      std::int64_t monday = at.local_days - days_since_monday(at.local_days);
      // Both days are Mondays, so the division is exact even before the epoch. The floored
      // remainder then keeps earlier weeks rounding backwards: k = -1 with n = 2 gives -2, not 0.
      std::int64_t k = (monday - kFirstMonday) / 7;
      start = local_at(kFirstMonday + (k - floor_mod(k, n)) * 7, 0);
      break;
    }
    case TimeUnit::Months: {
      // Months are numbered continuously from year 0, so a bucket can span years. May 2024 is
      // 24292; with n = 3 it drops to 24291, which is April 2024.
      std::int64_t i = static_cast<std::int64_t>(at.year()) * 12 + (at.month() - 1);
      std::int64_t j = i - floor_mod(i, n);
      std::int64_t year = floor_div(j, 12);
      // The year is checked before it is narrowed to 32 bits and turned into a day count. Outside
      // the range `start` stays empty and the monthly error below is returned.
      if (year >= kMinCalendarYear && year <= kMaxCalendarYear)
        start = local_at(days_from_civil(static_cast<std::int32_t>(year),
                                         static_cast<std::uint32_t>(floor_mod(j, 12) + 1), 1),
                         0);
      if (!start) return EngineError("invalid monthly bucket for timestamp " + std::to_string(time_ms));
      break;
    }
  }
  // Seconds, minutes, days and weeks all share this message; months have already returned their
  // own.
  if (!start) return EngineError("invalid daily bucket for timestamp " + std::to_string(time_ms));
  return *start;
}

// The local close of the bucket that opens at `open`, or the bucket error.
Result<LocalDateTime> local_bucket_close(const ZonedDateTime& open, Timeframe tf, std::int64_t time_ms) {
  // Everything here is measured from the bucket's local opening, so the caller must pass the
  // opening and not an instant inside the bar.
  const std::int64_t n = tf.count;
  const std::int64_t s = open.local_second_of_day;
  std::optional<LocalDateTime> close;
  switch (tf.unit) {
    case TimeUnit::Seconds:
      close = local_at(open.local_days, s + n);
      break;
    case TimeUnit::Minutes:
      // The sum may reach or pass midnight, and `local_at` carries it over: 23:45 plus 15 minutes
      // gives second 86400, or 00:00 the next day.
      close = local_at(open.local_days, s + n * 60);
      break;
    case TimeUnit::Days: {
      // Both ends are compared as local seconds since the epoch day. The earlier one wins because
      // day buckets restart on 1 January: a 3-day bar opening on 30 December closes on 1 January,
      // not 2 January.
      std::int64_t period_end = open.local_days * 86400 + s + n * 86400;
      std::int64_t next_year = open.year() < kMaxCalendarYear
                                   ? days_from_civil(open.year() + 1, 1, 1) * 86400
                                   : period_end;  // no next year: the range check below refuses it
      std::int64_t end = period_end < next_year ? period_end : next_year;
      close = local_at(floor_div(end, 86400), floor_mod(end, 86400));
      break;
    }
    case TimeUnit::Weeks:
      close = local_at(open.local_days, s + n * 604800);
      break;
    case TimeUnit::Months: {
      // Adding the count to the continuous month number handles the turn of the year: October 2024
      // plus 3 is 24300, which is January 2025.
      std::int64_t i = static_cast<std::int64_t>(open.year()) * 12 + (open.month() - 1) + n;
      std::int64_t year = floor_div(i, 12);
      if (year >= kMinCalendarYear && year <= kMaxCalendarYear)
        close = local_at(days_from_civil(static_cast<std::int32_t>(year),
                                         static_cast<std::uint32_t>(floor_mod(i, 12) + 1), 1),
                         0);
      if (!close) return EngineError("invalid monthly close bucket for timestamp " + std::to_string(time_ms));
      break;
    }
  }
  if (!close) return EngineError("invalid daily close bucket for timestamp " + std::to_string(time_ms));
  return *close;
}

}  // namespace

// The rounding happens on the local clock of `zone` and only the result goes back to UTC, so a
// daily bar opens at local midnight and not at UTC midnight. The same zone must serve both
// conversions.
Result<std::int64_t> bar_open_time(std::int64_t time_ms, Timeframe tf, std::optional<std::string_view> zone) {
  DURU_TRY_ASSIGN(ZonedDateTime at, local_datetime_in_zone(time_ms, zone));
  DURU_TRY_ASSIGN(LocalDateTime start, local_bucket_start(at, tf, time_ms));
  return local_to_utc(start, zone);
}

// The close is derived from the open: the instant is first rounded to its bar's opening, which is
// then read again as local time and advanced by one bucket. `time_ms` itself is passed on only for
// the error text.
Result<std::int64_t> bar_close_time(std::int64_t time_ms, Timeframe tf, std::optional<std::string_view> zone) {
  DURU_TRY_ASSIGN(std::int64_t open_ms, bar_open_time(time_ms, tf, zone));
  DURU_TRY_ASSIGN(ZonedDateTime open, local_datetime_in_zone(open_ms, zone));
  DURU_TRY_ASSIGN(LocalDateTime close, local_bucket_close(open, tf, time_ms));
  return local_to_utc(close, zone);
}

Result<std::int64_t> bar_open_time(std::int64_t time_ms, std::string_view timeframe,
                                   std::optional<std::string_view> zone) {
  // The text is parsed first, so an invalid timeframe is reported before any time conversion is
  // tried.
  DURU_TRY_ASSIGN(Timeframe tf, timeframe_or_error(timeframe));
  return bar_open_time(time_ms, tf, zone);
}

Result<std::int64_t> bar_close_time(std::int64_t time_ms, std::string_view timeframe,
                                    std::optional<std::string_view> zone) {
  DURU_TRY_ASSIGN(Timeframe tf, timeframe_or_error(timeframe));
  return bar_close_time(time_ms, tf, zone);
}

}  // namespace duru
