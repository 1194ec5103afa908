// The bar driver's clock: the chart timeframe read once, and UTC calendar fields reused within a day.
#include "interpreter/bar_clock.hpp"

#include "support/time/bar_bucket.hpp"
#include "support/time/civil_date.hpp"

namespace duru {

Result<CalendarFields> BarClock::utc_fields(std::int64_t ms) {
  const std::int64_t day = floor_div(ms, kDayMs);
  if (day != day_) {
    DURU_TRY_ASSIGN(CalendarFields f, calendar_fields(ms, std::nullopt));
    date_ = f;
    day_ = day;
    return f;
  }
  const std::int64_t second = floor_mod(ms, kDayMs) / 1000;
  CalendarFields f = date_;
  f.hour = static_cast<unsigned>(second / 3600);
  f.minute = static_cast<unsigned>(second / 60 % 60);
  f.second = static_cast<unsigned>(second % 60);
  return f;
}

const std::optional<Timeframe>& BarClock::chart_timeframe(std::string_view text) {
  if (!timeframe_read_ || text != timeframe_text_) {
    timeframe_text_.assign(text);
    timeframe_ = parse_timeframe(text);
    timeframe_read_ = true;
  }
  return timeframe_;
}

Result<std::int64_t> BarClock::bar_close(std::string_view timeframe_text, std::int64_t time_ms) {
  const std::optional<Timeframe>& tf = chart_timeframe(timeframe_text);
  if (!tf) return EngineError("invalid timeframe: " + std::string(timeframe_text));
  // Seconds and minutes buckets in UTC: whole periods counted from the day's midnight, as the bucket rules
  // lay them out, without the calendar.
  if (tf->unit == TimeUnit::Seconds || tf->unit == TimeUnit::Minutes) {
    const std::int64_t step = tf->unit == TimeUnit::Seconds ? 1 : 60;
    const std::int64_t day = floor_div(time_ms, 86400000);
    const std::int64_t units = floor_mod(time_ms, 86400000) / 1000 / step;
    const std::int64_t open_second = (units - units % tf->count) * step;
    const std::int64_t close_second = open_second + static_cast<std::int64_t>(tf->count) * step;
    if (days_in_calendar_range(day) && days_in_calendar_range(day + floor_div(close_second, 86400)))
      return day * 86400000 + close_second * 1000;
  }
  return bar_close_time(time_ms, *tf, std::nullopt);
}

}  // namespace duru
