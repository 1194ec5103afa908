// Time zones named by text, and the conversions between an instant and a zone's local date and time.
#include "support/time/time_zone.hpp"

#include <date/tz.h>

#include <algorithm>
#include <exception>
#include <string>

#include "support/text_trim.hpp"

namespace duru {

namespace {

// Resolves a zone text to a fixed offset or a tz database entry and converts between instants and
// local times with the result. resolve_timezone tries blank text, bare UTC or GMT, the offset form
// and then the database, and both local_datetime_in_zone and local_to_utc go through it.
// Exceptions from the date library are caught here and come back as an error, a null zone or an
// empty LocalOffsets, so callers need no handler for them.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Two characters read as a signed integer: two digits, or a sign and one digit.
std::optional<int> read_two(char a, char b) {
  if (is_digit(a) && is_digit(b)) return (a - '0') * 10 + (b - '0');
  if ((a == '+' || a == '-') && is_digit(b)) return a == '-' ? -(b - '0') : (b - '0');
  return std::nullopt;
}

// The offset of "UTC+5", "GMT-03:30" and the like, or nothing when the text is not such a form.
std::optional<std::int32_t> fixed_offset_form(std::string_view t) {
  if (t.size() < 4 ||
      !(equals_ascii_nocase(t.substr(0, 3), "UTC") || equals_ascii_nocase(t.substr(0, 3), "GMT")))
    return std::nullopt;
  if (t[3] != '+' && t[3] != '-') return std::nullopt;
  int sign = t[3] == '-' ? -1 : 1;
  char d[4];
  std::size_t n = 0;
  // Colons are dropped wherever they stand, so "03:30" and "0330" read the same. A fifth other
  // character rejects the text before it could be written past the end of d.
  for (char c : t.substr(4)) {
    if (c == ':') continue;
    if (n == 4) return std::nullopt;
    d[n++] = c;
  }
  std::optional<int> hours, minutes;
  // The number of characters left decides the split: "5" is 5 h, "11" is 11 h, "530" is 5 h 30 min
  // and "0330" is 3 h 30 min. With none left, as in "UTC+", both values stay empty and the text is
  // refused below.
  switch (n) {
    case 1:
      if (is_digit(d[0])) hours = d[0] - '0', minutes = 0;
      break;
    case 2:
      hours = read_two(d[0], d[1]), minutes = 0;
      break;
    case 3:
      if (is_digit(d[0])) hours = d[0] - '0', minutes = read_two(d[1], d[2]);
      break;
    case 4:
      hours = read_two(d[0], d[1]), minutes = read_two(d[2], d[3]);
      break;
    default:
      break;
  }
  if (!hours || !minutes) return std::nullopt;
  // Two digits of minutes must stay below 60; a signed single digit cannot reach it.
  if (*minutes >= 60) return std::nullopt;
  // The leading sign covers hours and minutes together: "UTC-03:30" gives -(10800 + 1800) =
  // -12600.
  std::int64_t offset =
      sign * (static_cast<std::int64_t>(*hours) * 3600 + static_cast<std::int64_t>(*minutes) * 60);
  // The offset must stay under a whole day: "UTC+23:59" gives 86340 and passes, "UTC+24" gives
  // 86400 and does not.
  if (offset < -86399 || offset > 86399) return std::nullopt;
  return static_cast<std::int32_t>(offset);
}

// The database zone or link of exactly this name, searched in the loaded name list.
const date::time_zone* find_database_zone(std::string_view name) {
  try {
    const date::tzdb& db = date::get_tzdb();
    // The binary search relies on the zone list being sorted by name. It yields the first name not
    // below the wanted one, so equality still has to be tested.
    auto it = std::lower_bound(db.zones.begin(), db.zones.end(), name,
                               [](const date::time_zone& z, std::string_view n) { return z.name() < n; });
    if (it != db.zones.end() && it->name() == name) return &*it;
#if !USE_OS_TZDB
    // Built over the system database, links are its symbolic links and are listed among the zones.
    for (const auto& link : db.links) {
      if (link.name() != name) continue;
      // A link carries only the name of its target, so the zone itself takes a second search. A
      // link whose target is not listed counts as an unknown name.
      const std::string& target = link.target();
      auto t = std::lower_bound(db.zones.begin(), db.zones.end(), std::string_view(target),
                                [](const date::time_zone& z, std::string_view n) { return z.name() < n; });
      if (t != db.zones.end() && t->name() == target) return &*t;
      return nullptr;
    }
#endif
  } catch (const std::exception&) {
    // An unreadable database answers like an unknown name.
  }
  return nullptr;
}

std::string two_digits(std::int64_t v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// 2024-03-10T02:00:00, with a fraction of a second only when it is not zero.
std::string iso_local_text(const LocalDateTime& local) {
  // Widened to 64 bits before the negation, which would overflow for the lowest 32-bit year. The
  // minus sign is added after the padding, so year -5 reads -0005.
  std::string year =
      std::to_string(local.date.year < 0 ? -static_cast<std::int64_t>(local.date.year) : local.date.year);
  while (year.size() < 4) year.insert(year.begin(), '0');
  if (local.date.year < 0) year.insert(year.begin(), '-');
  std::string out = year + "-" + two_digits(local.date.month) + "-" + two_digits(local.date.day) + "T" +
                    two_digits(local.second_of_day / 3600) + ":" + two_digits(local.second_of_day / 60 % 60) +
                    ":" + two_digits(local.second_of_day % 60);
  if (local.nanosecond != 0) {
    // Padding to nine digits keeps the place value: 5000000 ns becomes "005000000" and then
    // ".005".
    std::string fraction = std::to_string(local.nanosecond);
    while (fraction.size() < 9) fraction.insert(fraction.begin(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  return out;
}

}  // namespace

bool is_database_zone_name(std::string_view name) {
  return find_database_zone(name) != nullptr;
}

Result<TimeZoneSpec> resolve_timezone(std::optional<std::string_view> text) {
  std::string_view t = text ? trim(*text) : std::string_view();
  // A default TimeZoneSpec has a null zone and offset 0, which is UTC.
  if (t.empty()) return TimeZoneSpec{};
  if (t.size() == 3 && (equals_ascii_nocase(t, "UTC") || equals_ascii_nocase(t, "GMT")))
    return TimeZoneSpec{};
  // A text refused as an offset, such as "UTC+24", is still looked up as a database name before it
  // fails.
  if (auto offset = fixed_offset_form(t)) return TimeZoneSpec{nullptr, *offset};
  if (const date::time_zone* zone = find_database_zone(t)) return TimeZoneSpec{zone, 0};
  return EngineError("unsupported timezone: " + std::string(t));
}

// Taken from utc_seconds, so it can differ from local_date: 23:30 UTC with an offset of 3600 is
// already the next day locally.
CivilDate ZonedDateTime::utc_date() const {
  return civil_from_days(floor_div(utc_seconds, 86400));
}

// The floor modulus keeps the result at 0 to 86399 before 1970 too: utc_seconds -1 gives 86399.
std::int32_t ZonedDateTime::utc_second_of_day() const {
  return static_cast<std::int32_t>(floor_mod(utc_seconds, 86400));
}

Result<ZonedDateTime> local_datetime_in_zone(std::int64_t time_ms, std::optional<std::string_view> zone) {
  // Rounding down leaves the milliseconds non-negative: -1 ms becomes second -1 and 999 ms.
  std::int64_t seconds = floor_div(time_ms, 1000);
  std::int64_t millis = floor_mod(time_ms, 1000);
  if (!days_in_calendar_range(floor_div(seconds, 86400)))
    return EngineError("invalid timestamp: " + std::to_string(time_ms));
  DURU_TRY_ASSIGN(TimeZoneSpec spec, resolve_timezone(zone));

  std::int32_t offset = spec.offset_seconds;
  if (!spec.is_fixed()) {
    try {
      offset = static_cast<std::int32_t>(
          spec.zone->get_info(date::sys_seconds(std::chrono::seconds(seconds))).offset.count());
    } catch (const std::exception&) {
      // The zone text is present here, since an absent one resolves to a fixed offset and skips
      // this branch.
      return EngineError("unsupported timezone: " + std::string(trim(*zone)));
    }
  }
  ZonedDateTime out;
  out.utc_seconds = seconds;
  out.nanosecond = static_cast<std::int32_t>(millis * 1000000);
  out.offset_seconds = offset;
  std::int64_t local_seconds = seconds + offset;
  out.local_days = floor_div(local_seconds, 86400);
  // The offset can carry a time on the first or last calendar day over the edge, so the local date
  // needs its own check.
  if (!days_in_calendar_range(out.local_days))
    return EngineError("invalid timestamp: " + std::to_string(time_ms));
  out.local_date = civil_from_days(out.local_days);
  out.local_second_of_day = static_cast<std::int32_t>(local_seconds - out.local_days * 86400);
  return out;
}

LocalOffsets offsets_at_local_time(const TimeZoneSpec& zone, std::int64_t local_seconds) {
  if (zone.is_fixed()) return LocalOffsets{1, zone.offset_seconds, 0};
  try {
    date::local_info info = zone.zone->get_info(date::local_seconds(std::chrono::seconds(local_seconds)));
    auto first = static_cast<std::int32_t>(info.first.offset.count());
    switch (info.result) {
      case date::local_info::unique:
        return LocalOffsets{1, first, 0};
      case date::local_info::ambiguous:
        return LocalOffsets{2, first, static_cast<std::int32_t>(info.second.offset.count())};
      // The remaining result is a local time the zone skips, reported as a count of 0.
      default:
        return LocalOffsets{};
    }
  } catch (const std::exception&) {
    return LocalOffsets{};  // a time the database cannot place has no offset
  }
}

Result<std::int64_t> local_to_utc(const LocalDateTime& local, std::optional<std::string_view> zone) {
  DURU_TRY_ASSIGN(TimeZoneSpec spec, resolve_timezone(zone));
  // The message quotes the zone text as passed, untrimmed, unlike the error of resolve_timezone;
  // an absent zone is shown as UTC.
  auto invalid = [&] {
    return EngineError("local time " + iso_local_text(local) + " is invalid for timezone " +
                       std::string(zone ? *zone : std::string_view("UTC")));
  };
  std::int64_t local_days = days_from_civil(local.date);
  if (!days_in_calendar_range(local_days)) return invalid();
  std::int64_t local_seconds = local_days * 86400 + local.second_of_day;

  std::int64_t offset = spec.offset_seconds;
  if (!spec.is_fixed()) {
    date::local_info info;
    try {
      info = spec.zone->get_info(date::local_seconds(std::chrono::seconds(local_seconds)));
    } catch (const std::exception&) {
      return invalid();
    }
    // An ambiguous time lists the offset in force before the transition first.
    if (info.result == date::local_info::nonexistent) return invalid();
    // In America/New_York, 2024-11-03 01:30 occurs twice; the first offset is -14400, so the
    // instant is 05:30 UTC and not 06:30.
    offset = info.first.offset.count();
  }
  std::int64_t instant = local_seconds - offset;
  if (!days_in_calendar_range(floor_div(instant, 86400))) return invalid();
  // The nanoseconds are not negative, so cutting them to milliseconds rounds down before 1970 as
  // well: instant -1 with 999999999 ns gives -1000 + 999 = -1.
  return instant * 1000 + local.nanosecond / 1000000;
}

}  // namespace duru
