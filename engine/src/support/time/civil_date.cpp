// Dates of the proleptic Gregorian calendar as day counts from 1970-01-01.
#include "support/time/civil_date.hpp"

namespace duru {

// The era-based conversions count 400-year eras from 0000-03-01, so leap days fall at the end of each year.
std::int64_t days_from_civil(std::int32_t year, std::uint32_t month, std::uint32_t day) {
  std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = month > 2 ? month - 3 : month + 9;
  std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
  std::int64_t z = days + 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{static_cast<std::int32_t>(y), static_cast<std::uint32_t>(m),
                   static_cast<std::uint32_t>(d)};
}

bool days_in_calendar_range(std::int64_t days) {
  static const std::int64_t first = days_from_civil(kMinCalendarYear, 1, 1);
  static const std::int64_t last = days_from_civil(kMaxCalendarYear, 12, 31);
  return days >= first && days <= last;
}

bool is_leap_year(std::int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::uint32_t day_of_year(CivilDate date) {
  return static_cast<std::uint32_t>(days_from_civil(date) - days_from_civil(date.year, 1, 1) + 1);
}

// 1970-01-01 was a Thursday.
std::uint32_t days_since_monday(std::int64_t days) {
  return static_cast<std::uint32_t>(floor_mod(days + 3, 7));
}

std::uint32_t sunday_first_weekday(std::int64_t days) {
  return static_cast<std::uint32_t>(floor_mod(days + 4, 7)) + 1;
}

std::uint32_t iso_week_number(std::int64_t days) {
  // The week belongs to the year of its Thursday; count that year's Thursdays up to it.
  std::int64_t thursday = days - days_since_monday(days) + 3;
  CivilDate t = civil_from_days(thursday);
  return static_cast<std::uint32_t>((thursday - days_from_civil(t.year, 1, 1)) / 7 + 1);
}

}  // namespace duru
