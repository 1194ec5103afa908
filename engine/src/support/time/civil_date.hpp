// Dates of the proleptic Gregorian calendar as day counts from 1970-01-01: conversion both ways, day of year,
// weekday and ISO 8601 week number. Pure integer arithmetic, valid over the whole calendar range below.
#pragma once

#include <cstdint>

namespace duru {

struct CivilDate {
  std::int32_t year = 1970;
  std::uint32_t month = 1;  // 1 to 12
  std::uint32_t day = 1;    // 1 to 31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The years the engine's calendar represents; dates outside are refused by the time functions.
inline constexpr std::int32_t kMinCalendarYear = -32767;
inline constexpr std::int32_t kMaxCalendarYear = 32767;

// Floor division and the modulus that goes with it (result has the sign of the divisor).
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  std::int64_t r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

// Days from 1970-01-01 to the date (negative before it). The date must be valid.
std::int64_t days_from_civil(std::int32_t year, std::uint32_t month, std::uint32_t day);
inline std::int64_t days_from_civil(CivilDate d) {
  return days_from_civil(d.year, d.month, d.day);
}

// The date `days` days after 1970-01-01. Any day count whose year fits in 32 bits.
CivilDate civil_from_days(std::int64_t days);

// True when the day count lies within kMinCalendarYear-01-01 .. kMaxCalendarYear-12-31.
bool days_in_calendar_range(std::int64_t days);

bool is_leap_year(std::int32_t year);

// 1 for 1 January.
std::uint32_t day_of_year(CivilDate date);

// Days since the last Monday (0 on a Monday, 6 on a Sunday).
std::uint32_t days_since_monday(std::int64_t days);

// 1 Sunday, 2 Monday, ... 7 Saturday.
std::uint32_t sunday_first_weekday(std::int64_t days);

// The ISO 8601 week number (1 to 53) of the date: weeks start on Monday and week 1 holds the year's first
// Thursday, so early January can belong to week 52 or 53 of the year before.
std::uint32_t iso_week_number(std::int64_t days);

}  // namespace duru
