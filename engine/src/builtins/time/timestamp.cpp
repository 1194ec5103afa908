// timestamp() from a date text or from calendar fields.
#include "builtins/time/timestamp.hpp"

#include <date/date.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/evaluator.hpp"
#include "support/text_trim.hpp"
#include "support/time/civil_date.hpp"
#include "support/time/time_zone.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Tried in this order; the first that reads the whole text wins. Without %z the text is read as UTC.
constexpr const char* kDatePatterns[] = {
    "%Y-%m-%d %H:%M %z", "%d %m %Y %H:%M %z", "%d %b %Y %H:%M %z", "%d %B %Y %H:%M %z",
    "%Y-%m-%d %H:%M",    "%d %m %Y %H:%M",    "%d %b %Y %H:%M",    "%d %B %Y %H:%M",
    "%Y-%m-%d",          "%d %m %Y",          "%d %b %Y",          "%d %B %Y",
};

// The stream is built anew for each pattern, because a failed parse has already consumed
// characters and leaves the stream failed. The text "2024-01-02" fails the patterns that want
// hours, then matches "%Y-%m-%d" and gives 1704153600000.
std::optional<std::int64_t> parse_date_text(std::string_view text) {
  for (const char* pattern : kDatePatterns) {
    std::istringstream in{std::string(text)};
    date::sys_seconds instant;
    in >> date::parse(pattern, instant);
    // This test must come before the peek: on a failed stream peek also returns eof, so a failed
    // parse would look like a fully read text.
    if (in.fail() || in.bad()) continue;
    // "2024-01-02 10:30:15" matches up to the minute and leaves ":15", so the pattern is refused
    // instead of dropping the seconds.
    if (in.peek() != std::char_traits<char>::eof()) continue;  // the whole text must be read
    return static_cast<std::int64_t>(instant.time_since_epoch().count()) * 1000;
  }
  return std::nullopt;
}

// The text is trimmed first because a trailing blank would fail the whole-text test. The error
// quotes the text as it was given.
Result<Value> timestamp_from_text(const Value& text_value) {
  std::string_view given = text_value.as_text();
  std::optional<std::int64_t> ms = parse_date_text(trim(given));
  if (!ms) return EngineError("timestamp received an unsupported date string: " + std::string(given));
  return Value::number(static_cast<double>(*ms));
}

constexpr const char* kFieldNames[] = {"year", "month", "day", "hour", "minute", "second"};

// The 128-bit value is bounded to 2^62 before it is narrowed, so the cast cannot change it. The
// floor division puts second -1 on day -1, where a truncating one would put it on day 0.
bool in_calendar(__int128 seconds) {
  constexpr __int128 kLimit = static_cast<__int128>(1) << 62;
  if (seconds > kLimit || seconds < -kLimit) return false;
  return days_in_calendar_range(floor_div(static_cast<std::int64_t>(seconds), 86400));
}

}  // namespace

Result<std::int64_t> timestamp_local_to_utc(std::int64_t local_seconds, std::optional<std::string_view> zone) {
  DURU_TRY_ASSIGN(TimeZoneSpec spec, resolve_timezone(zone));
  if (spec.is_fixed()) {
    // A fixed offset has no gaps or repeats, so one subtraction settles it: local second 7200
    // under offset 3600 is instant 3600.
    std::int64_t instant = local_seconds - spec.offset_seconds;
    if (!in_calendar(instant)) return EngineError("timestamp fixed-offset conversion failed");
    return instant * 1000;
  }
  LocalOffsets offsets = offsets_at_local_time(spec, local_seconds);
  if (offsets.count == 1) return (local_seconds - offsets.first) * 1000;
  if (offsets.count == 2) {
    // The time occurs twice: the later instant is the one under the smaller offset.
    std::int64_t a = local_seconds - offsets.first, b = local_seconds - offsets.second;
    // When clocks go back from offset -14400 to -18000, the candidates are local + 14400 and local
    // + 18000, and the second is taken.
    return (a > b ? a : b) * 1000;
  }
  // Skipped by the zone: use the first offset in force after the gap.
  for (std::int64_t k = 1; k <= 48; ++k) {
    // The shifted time serves only to find an offset; the instant is still computed from the
    // original local time. If 02:30 is skipped when the offset goes from -18000 to -14400, the
    // probe at 03:30 finds -14400 and the result is 06:30 UTC.
    std::int64_t shifted = local_seconds + k * 3600;
    if (!in_calendar(shifted)) break;
    LocalOffsets after = offsets_at_local_time(spec, shifted);
    if (after.count == 0) continue;
    std::int64_t instant = local_seconds - (after.count == 2 ? after.second : after.first);
    if (!in_calendar(instant)) return EngineError("timestamp gap conversion failed");
    return instant * 1000;
  }
  return EngineError("timestamp cannot resolve timezone gap within 48 hours");
}

// All arguments are evaluated in written order before the form is chosen, so an error in an
// argument the chosen form ignores still ends the call.
Result<Value> builtin_timestamp(Engine& engine, const BuiltinCall& call) {
  std::vector<Value> positional;
  std::vector<const Expression*> positional_exprs;
  std::map<std::string_view, Value> named;  // a name given twice: the later value counts
  for (const CallArg& a : call.args) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *a.value));
    if (a.is_named()) {
      named[*a.name] = std::move(v);
    } else {
      positional.push_back(std::move(v));
      // Kept in step with positional, so index 0 of both lists is the same argument; the type
      // inference below needs the expression, not its value.
      positional_exprs.push_back(a.value.get());
    }
  }
  auto named_value = [&](std::string_view name) -> const Value* {
    auto it = named.find(name);
    return it == named.end() ? nullptr : &it->second;
  };

  // Looked at before the other forms, so a named dateString wins over any calendar fields given
  // with it.
  if (const Value* text = named_value("dateString")) {
    if (!text->is_string()) return EngineError("timestamp dateString must be a string");
    return timestamp_from_text(*text);
  }
  if (positional.size() == 1 && positional[0].is_string() && !named_value("year"))
    return timestamp_from_text(positional[0]);

  bool first_is_zone = false;
  if (!positional.empty()) {
    // The inferred type counts as well as the value: a string expression whose value is na still
    // takes the zone's place and gets the timezone error below, instead of being read as the year.
    std::optional<std::string> type = engine.services->infer_type_fresh(engine, *positional_exprs[0]);
    first_is_zone = (type && *type == "string") || positional[0].is_string();
  }
  std::optional<std::string> zone;
  const Value* zone_value = named_value("timezone");
  // A named timezone wins over a leading positional string, but that string is still skipped when
  // the fields are read.
  if (!zone_value && first_is_zone) zone_value = &positional[0];
  if (zone_value) {
    if (zone_value->is_na())
      return EngineError(
          "timestamp timezone is unavailable; provide an explicit valid timezone or an exact chart_timezone "
          "binding");
    if (!zone_value->is_string()) return EngineError("timestamp timezone must be a string");
    zone = std::string(zone_value->as_text());
  }

  std::int64_t fields[6] = {0, 0, 0, 0, 0, 0};
  const std::size_t skip = first_is_zone ? 1 : 0;
  for (std::size_t k = 0; k < 6; ++k) {
    // A positional value wins over a named one for the same field. With a leading zone,
    // positional[1] is the year, otherwise positional[0] is.
    const Value* v = k + skip < positional.size() ? &positional[k + skip] : named_value(kFieldNames[k]);
    if (!v) {
      // Year, month and day are required; a missing hour, minute or second stays 0.
      if (k < 3) return EngineError(std::string("timestamp expects ") + kFieldNames[k]);
      continue;
    }
    DURU_TRY_ASSIGN(double d, to_number(*v));
    fields[k] = saturating_to_i64(d);  // NaN reads as 0
  }

  // Months carry into years: month 13 is January of the next year, month 0 December of the one before.
  __int128 months = static_cast<__int128>(fields[0]) * 12 + (static_cast<__int128>(fields[1]) - 1);
  // Year 2024 with month 13 gives 24300 months, so year 2025 and month index 0; month 0 gives
  // 24287, so year 2023 and index 11.
  __int128 year = months / 12, month = months % 12;
  // Division truncates toward zero, so a negative total leaves a negative remainder. Year 0 with
  // month 0 is -1 months: year 0 and index -1 become year -1 and index 11.
  if (month < 0) month += 12, year -= 1;
  // Both range tests come before the casts to 32 bits below, which would otherwise wrap a huge
  // year into a plausible one.
  if (year < INT32_MIN || year > INT32_MAX) return EngineError("timestamp year out of supported range");
  if (year < kMinCalendarYear || year > kMaxCalendarYear)
    return EngineError("timestamp date out of supported range");
  const std::int64_t first_day =
      days_from_civil(static_cast<std::int32_t>(year), static_cast<std::uint32_t>(month) + 1, 1);

  // Days, hours, minutes and seconds carry the same way, counted from the first of the month.
  std::int64_t s = 0;
  const std::int64_t scale[4] = {86400, 3600, 60, 1};
  for (std::size_t k = 0; k < 4; ++k) {
    std::int64_t part = 0;
    // The fields may be saturated 64-bit values, so the products and the sum are checked; a plain
    // multiplication by 86400 could overflow.
    if (__builtin_mul_overflow(fields[k + 2], scale[k], &part) || __builtin_add_overflow(s, part, &s))
      return EngineError("timestamp offset out of supported range");
  }
  // Days count from 1, hence the 86400 taken off: day 1 adds nothing, day 0 is the last day of the
  // month before, and day 32 of January is 1 February.
  __int128 local = static_cast<__int128>(first_day) * 86400 + (static_cast<__int128>(s) - 86400);
  if (!in_calendar(local)) return EngineError("timestamp normalized date out of supported range");

  std::optional<std::string_view> zone_view;
  // The view borrows from zone, which lives until the function returns.
  if (zone) zone_view = *zone;
  DURU_TRY_ASSIGN(std::int64_t ms, timestamp_local_to_utc(static_cast<std::int64_t>(local), zone_view));
  return Value::number(static_cast<double>(ms));
}

}  // namespace duru
