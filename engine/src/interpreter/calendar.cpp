// Calendar fields and sessions.
#include "interpreter/calendar.hpp"

#include "support/time/session_spec.hpp"
#include "support/time/time_zone.hpp"

namespace duru {

Result<CalendarFields> calendar_fields(std::int64_t ms, std::optional<std::string_view> zone) {
  DURU_TRY_ASSIGN(ZonedDateTime t, local_datetime_in_zone(ms, zone));
  CalendarFields f;
  f.year = t.year();
  f.month = t.month();
  f.day = t.day();
  f.hour = static_cast<unsigned>(t.hour());
  f.minute = static_cast<unsigned>(t.minute());
  f.second = static_cast<unsigned>(t.second());
  f.iso_week = t.iso_week();
  f.weekday = days_since_monday(t.local_days);
  return f;
}

Result<bool> time_in_session(std::int64_t ms, std::string_view session, std::optional<std::string_view> zone) {
  auto spec = parse_session_spec(session);
  if (!spec) return false;
  DURU_TRY_ASSIGN(ZonedDateTime t, local_datetime_in_zone(ms, zone));
  const std::uint32_t m = static_cast<std::uint32_t>(t.local_second_of_day / 60);
  const std::uint32_t today = t.weekday();  // 1 Sunday .. 7 Saturday
  const std::uint32_t previous = today == 1 ? 7 : today - 1;
  auto listed = [&](std::uint32_t day) { return !spec->days || (*spec->days >> day & 1u); };
  for (const SessionRange& r : spec->ranges) {
    if (r.start == r.end) {
      if (listed(today)) return true;
    } else if (r.start < r.end) {
      if (r.start <= m && m < r.end && listed(today)) return true;
    } else if ((m >= r.start && listed(today)) || (m < r.end && listed(previous))) {
      return true;
    }
  }
  return false;
}

}  // namespace duru
