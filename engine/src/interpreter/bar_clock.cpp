// The bar driver's clock: the chart timeframe read once, UTC calendar fields reused within a day, and the
// intraday bucket followed from bar to bar.
#include "interpreter/bar_clock.hpp"

#include "support/time/bar_bucket.hpp"
#include "support/time/civil_date.hpp"

namespace duru {

Status BarClock::new_day_fields(std::int64_t ms) {
  DURU_TRY_ASSIGN(const CalendarFields f, calendar_fields(ms, std::nullopt));
  // The day's end cannot overflow: the conversion succeeded, so the day lies in the calendar's range.
  day_start_ = floor_div(ms, kDayMs) * kDayMs;
  day_end_ = day_start_ + kDayMs;
  numbers_.day = static_cast<double>(f.day);
  numbers_.month = static_cast<double>(f.month);
  numbers_.year = static_cast<double>(f.year);
  numbers_.weekday = static_cast<double>(f.weekday == 6 ? 1 : f.weekday + 2);
  numbers_.iso_week = static_cast<double>(f.iso_week);
  set_time_of_day(ms);
  last_ms_ = ms;
  return {};
}

const std::optional<Timeframe>& BarClock::chart_timeframe(std::string_view text) {
  timeframe_value_ = Value();
  return read_timeframe(text);
}

const std::optional<Timeframe>& BarClock::read_timeframe(const Value& text) {
  timeframe_value_ = text;
  return read_timeframe(text.as_text());
}

const std::optional<Timeframe>& BarClock::read_timeframe(std::string_view text) {
  if (!timeframe_read_ || text != timeframe_text_) {
    timeframe_text_.assign(text);
    timeframe_ = parse_timeframe(text);
    timeframe_read_ = true;
    intraday_ = timeframe_ && (timeframe_->unit == TimeUnit::Seconds || timeframe_->unit == TimeUnit::Minutes);
    bucket_open_ = bucket_close_ = bucket_day_end_ = kNever;
    bucket_ms_ = 0;
    if (intraday()) {
      const std::int64_t unit_ms = timeframe_->unit == TimeUnit::Seconds ? 1000 : 60000;
      bucket_ms_ = static_cast<std::int64_t>(timeframe_->count) * unit_ms;
    }
  }
  return timeframe_;
}

std::optional<std::int64_t> BarClock::intraday_close(std::int64_t time_ms) {
  if (time_ms >= bucket_open_ && time_ms < bucket_close_ && time_ms < bucket_day_end_) return bucket_close_;
  if (time_ms >= bucket_close_ && time_ms < bucket_day_end_ && time_ms - bucket_close_ < bucket_ms_) {
    // The next bucket of the same day; its close may lie in a later day, which must be in the calendar.
    bucket_open_ = bucket_close_;
    bucket_close_ += bucket_ms_;
    if (bucket_close_ < bucket_day_end_ || days_in_calendar_range(floor_div(bucket_close_, kDayMs)))
      return bucket_close_;
  } else {
    // Whole buckets counted from the day's midnight, as the bucket rules lay them out, without the calendar.
    const std::int64_t day = floor_div(time_ms, kDayMs);
    if (days_in_calendar_range(day)) {
      const std::int64_t day_start = day * kDayMs;
      const std::int64_t offset = time_ms - day_start;
      bucket_open_ = day_start + offset / bucket_ms_ * bucket_ms_;
      bucket_close_ = bucket_open_ + bucket_ms_;
      bucket_day_end_ = day_start + kDayMs;
      if (days_in_calendar_range(floor_div(bucket_close_, kDayMs))) return bucket_close_;
    }
  }
  bucket_open_ = bucket_close_ = bucket_day_end_ = kNever;
  return std::nullopt;
}

Result<std::int64_t> BarClock::close_of(std::string_view timeframe_text, std::int64_t time_ms) {
  if (!timeframe_) return EngineError("invalid timeframe: " + std::string(timeframe_text));
  if (intraday()) {
    if (std::optional<std::int64_t> close = intraday_close(time_ms)) return *close;
  }
  return bar_close_time(time_ms, *timeframe_, std::nullopt);
}

Result<std::int64_t> BarClock::bar_close(std::string_view timeframe_text, std::int64_t time_ms) {
  chart_timeframe(timeframe_text);
  return close_of(timeframe_text, time_ms);
}

}  // namespace duru
