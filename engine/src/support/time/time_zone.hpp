// Time zones named by text (UTC, GMT+5, UTC-03:30, America/New_York) and the conversions between an instant
// and the local date and time of a zone.
//
// A zone text is either a fixed UTC/GMT offset form or the exact, case-sensitive name of a zone or link of
// the system's tz database. Names are looked up in the database's loaded name list only; a script's text
// never becomes part of a file path. Nothing is cached: every call resolves its zone text again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/error.hpp"
#include "support/time/civil_date.hpp"

namespace date {
class time_zone;
}

namespace duru {

struct TimeZoneSpec {
  const date::time_zone* zone = nullptr;  // a database zone; null for a fixed offset
  std::int32_t offset_seconds = 0;        // the fixed offset east of UTC, -86399 to 86399
  bool is_fixed() const { return zone == nullptr; }
};

// Whether the text is exactly the name of a zone or link of the tz database (no offset forms, no trimming).
bool is_database_zone_name(std::string_view name);

// An absent or blank text is UTC. Fails with "unsupported timezone: " followed by the trimmed text.
Result<TimeZoneSpec> resolve_timezone(std::optional<std::string_view> text);

// A wall-clock date and time without a zone.
struct LocalDateTime {
  CivilDate date;
  std::int32_t second_of_day = 0;  // 0 to 86399
  std::int32_t nanosecond = 0;     // 0 to 999999999
};

// An instant with the UTC offset in force at it; the accessors read the local date and time (UTC plus
// offset).
struct ZonedDateTime {
  std::int64_t utc_seconds = 0;  // whole seconds since the epoch, rounded toward negative infinity
  std::int32_t nanosecond = 0;
  std::int32_t offset_seconds = 0;  // east of UTC, daylight saving included
  std::int64_t local_days = 0;      // local date as days since 1970-01-01
  CivilDate local_date;
  std::int32_t local_second_of_day = 0;

  CivilDate utc_date() const;
  std::int32_t utc_second_of_day() const;
  LocalDateTime local() const { return LocalDateTime{local_date, local_second_of_day, nanosecond}; }
  std::int32_t year() const { return local_date.year; }
  std::uint32_t month() const { return local_date.month; }
  std::uint32_t day() const { return local_date.day; }
  std::uint32_t day_of_year() const { return duru::day_of_year(local_date); }
  std::uint32_t weekday() const { return sunday_first_weekday(local_days); }  // 1 Sunday .. 7 Saturday
  std::uint32_t iso_week() const { return iso_week_number(local_days); }
  std::int32_t hour() const { return local_second_of_day / 3600; }
  std::int32_t minute() const { return local_second_of_day / 60 % 60; }
  std::int32_t second() const { return local_second_of_day % 60; }
  std::int32_t millisecond() const { return nanosecond / 1000000; }
};

// The local date and time of instant `time_ms` in the zone. Fails with "invalid timestamp: " followed by the
// time when its date lies outside the calendar (checked before the zone is resolved), or with the error of
// resolve_timezone.
Result<ZonedDateTime> local_datetime_in_zone(std::int64_t time_ms, std::optional<std::string_view> zone);

// The UTC offsets (seconds east) a zone gives a local wall-clock time, counted in seconds since 1970-01-01
// local: one for an ordinary time, two for a time that occurs twice (the one in force before the change
// first), none for a time the zone skips. A fixed offset always gives one.
struct LocalOffsets {
  int count = 0;
  std::int32_t first = 0;
  std::int32_t second = 0;
};
LocalOffsets offsets_at_local_time(const TimeZoneSpec& zone, std::int64_t local_seconds);

// The instant in ms of a local date and time in the zone. A local time that occurs twice takes the offset in
// force before the change of offset (the earlier instant); one that the zone skips fails with "local time
// <date>T<time> is invalid for timezone <zone text>".
Result<std::int64_t> local_to_utc(const LocalDateTime& local, std::optional<std::string_view> zone);

}  // namespace duru
