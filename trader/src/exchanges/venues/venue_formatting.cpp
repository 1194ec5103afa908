// Times, decimals and integers as venue request texts.
#include "exchanges/venues/venue_formatting.hpp"

#include <cstdio>

namespace duru::trader {

namespace {

// The lowest year accepted below lies one further from zero than the highest: -262144.
constexpr std::int64_t kCalendarYears = 262143;

// C++ division truncates towards zero, so the quotient is lowered by one when a remainder is left
// and the signs differ: -1 / 1000 is 0 and becomes -1, while -1000 / 1000 stays -1.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// Days since 1970-01-01 to the proleptic Gregorian date (the eras of 400 years repeat exactly).
CivilDate civil_from_days(std::int64_t days) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last and does not
  // shift the months before it.
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t day_of_era = days - era * 146097;
  // The corrections take out the leap days before dividing by 365. On the last day of an era,
  // 146096 - 100 + 4 - 1 = 145999 gives year 399; without the final term it would be 400.
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, and five of them span 153 days. For 1970-01-01 the day of the
  // year is 306, so the index is 1532 / 153 = 10, which is January, and the day is 306 - 306 + 1 =
  // 1.
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  // January and February belong to the March-based year before, so the calendar year is one
  // higher.
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::int64_t floor_seconds(std::int64_t unix_ms) { return floor_div(unix_ms, 1000); }

std::string format_iso_millis(std::int64_t unix_ms) {
  const std::int64_t seconds = floor_seconds(unix_ms);
  // The remainder takes the sign of the time: -1 gives -1 and becomes 999, which pairs with the
  // floored second -1.
  const int remainder = static_cast<int>(unix_ms % 1000);
  const int millis = remainder < 0 ? remainder + 1000 : remainder;
  const std::int64_t days = floor_div(seconds, 86400);
  const std::int64_t second_of_day = seconds - days * 86400;
  const CivilDate date = civil_from_days(days);
  if (date.year > kCalendarYears || date.year < -kCalendarYears - 1) return {};
  char year[32];
  if (date.year > 9999) {
    std::snprintf(year, sizeof year, "+%lld", static_cast<long long>(date.year));
  } else if (date.year < 0) {
    // The sign is written apart from the digits so that four digits remain: year -5 gives "-0005".
    std::snprintf(year, sizeof year, "-%04lld", static_cast<long long>(-date.year));
  } else {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
  }
  char text[96];
  std::snprintf(text, sizeof text, "%s-%02d-%02dT%02d:%02d:%02d.%03dZ", year, date.month, date.day,
                static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                static_cast<int>(second_of_day % 60), millis);
  return text;
}

std::string decimal_to_string(const Decimal& value) { return value.to_string(); }

std::string trimmed_decimal_text(const Decimal& value) {
  std::string text = value.to_string();
  // Without a point the zeros are part of the integer, and trimming would turn "100" into "1".
  if (text.find('.') == std::string::npos) return text;
  text.erase(text.find_last_not_of('0') + 1);
  // "2.000" has become "2." at this stage, so the point goes too.
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string format_i32(std::int32_t value) { return std::to_string(value); }
std::string format_i64(std::int64_t value) { return std::to_string(value); }

}  // namespace duru::trader
