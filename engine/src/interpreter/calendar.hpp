// Calendar fields of an instant and the session test, in a time zone (absent: UTC).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/error.hpp"

namespace duru {

struct CalendarFields {
  std::int32_t year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  unsigned iso_week = 1;
  unsigned weekday = 0;  // 0 Monday .. 6 Sunday
};

Result<CalendarFields> calendar_fields(std::int64_t ms, std::optional<std::string_view> zone);

// Whether the local time of `ms` lies in the session. A session text that does not parse is outside (false,
// no error); the zone's error is returned. Range ends are exclusive; a range whose start is after its end
// runs past midnight and belongs to the day it starts on.
Result<bool> time_in_session(std::int64_t ms, std::string_view session, std::optional<std::string_view> zone);

}  // namespace duru
