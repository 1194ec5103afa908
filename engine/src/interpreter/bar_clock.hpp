// What the bar driver reads of the clock on every bar, kept between bars so that a bar costs no timeframe
// parsing and at most one calendar conversion per UTC day: the chart timeframe as read, and the UTC date of
// the last bar.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "interpreter/calendar.hpp"
#include "support/error.hpp"
#include "support/time/timeframe.hpp"

namespace duru {

class BarClock {
 public:
  // The UTC calendar fields of an instant (the date parts reused while the UTC day stays the same), or the
  // calendar's error.
  Result<CalendarFields> utc_fields(std::int64_t ms);

  // The start (ms) of the UTC day of the last instant given to `utc_fields`.
  std::int64_t utc_day_start() const { return day_ * kDayMs; }

  // The chart timeframe read from its text, read again only when the text changes; nothing for a text that
  // is not a timeframe.
  const std::optional<Timeframe>& chart_timeframe(std::string_view text);

  // The close time of the chart bar that opens at `time_ms` (UTC), or the bucket error; "invalid timeframe: "
  // and the text when the chart timeframe is none.
  Result<std::int64_t> bar_close(std::string_view timeframe_text, std::int64_t time_ms);

  // Whether the chart timeframe counts seconds or minutes (a trading day is then the UTC day).
  bool intraday() const {
    return timeframe_ && (timeframe_->unit == TimeUnit::Seconds || timeframe_->unit == TimeUnit::Minutes);
  }

 private:
  static constexpr std::int64_t kDayMs = 86400000;
  std::int64_t day_ = std::numeric_limits<std::int64_t>::min();
  CalendarFields date_;
  std::string timeframe_text_;
  std::optional<Timeframe> timeframe_;
  bool timeframe_read_ = false;
};

}  // namespace duru
