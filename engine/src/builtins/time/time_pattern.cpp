// Date-time patterns and str.format_time.
#include "builtins/time/time_pattern.hpp"

#include <cmath>
#include <map>
#include <vector>

#include "interpreter/evaluator.hpp"
#include "support/pattern_quotes.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Formats a millisecond time as text by a letter pattern. builtin_str_format_time evaluates the
// arguments, settles the time, format and zone, converts the time to local fields and passes those
// to format_time_pattern. That function reads the pattern from left to right, copying quoted text
// and non-letters and replacing each run of one letter by a field. The padding and offset helpers
// append to the same output string.
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first because the list is indexed by weekday() - 1, with weekday 1 being Sunday.
constexpr const char* kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};

// The number in decimal, zero-padded on the left to at least `width` characters; a minus sign counts in the
// width and stays in front.
void append_padded(std::string& out, std::int64_t value, std::size_t width) {
  // The negation is done in unsigned arithmetic, since negating the smallest int64 as a signed
  // number would overflow.
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  // For -5 and width 3, two characters are used, so one zero goes between sign and digit: "-05".
  std::size_t used = digits.size() + (value < 0 ? 1 : 0);
  if (value < 0) out += '-';
  if (width > used) out.append(width - used, '0');
  out += digits;
}

void append_offset(std::string& out, std::int32_t offset, bool colon) {
  // The sign is written from the whole offset because the hours alone would lose it: -1800 seconds
  // has 0 hours and gives "-0030".
  out += offset < 0 ? '-' : '+';
  std::int32_t a = offset < 0 ? -offset : offset;
  append_padded(out, a / 3600, 2);
  if (colon) out += ':';
  append_padded(out, a / 60 % 60, 2);
  // Seconds appear only in the colon form and only when there are some: 19800 gives "+05:30", and
  // 19815 gives "+05:30:15".
  if (colon && a % 60 != 0) {
    out += ':';
    append_padded(out, a % 60, 2);
  }
}

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

Result<std::string> format_time_pattern(const ZonedDateTime& t, std::string_view pattern) {
  std::string out;
  bool quoted = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    // Quotes are handled before letters, so that letters inside them reach the copying branch
    // below and are not read as fields.
    if (take_pattern_quote(pattern, i, quoted, out)) continue;
    // Bytes of other characters (UTF-8 sequences included) are copied as they are.
    if (quoted || !is_ascii_letter(static_cast<unsigned char>(c))) {
      out += c;
      ++i;
      continue;
    }
    std::size_t n = 1;
    while (i + n < pattern.size() && pattern[i + n] == c) ++n;
    switch (c) {
      case 'y':
      case 'Y':
        // Two letters give the last two digits, 2024 becoming "24", and floor_mod keeps them
        // non-negative for a year below 0. One letter writes the year without padding.
        if (n == 2)
          append_padded(out, floor_mod(t.year(), 100), 2);
        else
          append_padded(out, t.year(), n == 1 ? 0 : n);
        break;
      case 'M':
        // One or two letters give the number, three the first three letters of the name, such as
        // "Sep", and more the full name.
        if (n <= 2)
          append_padded(out, t.month(), n);
        else if (n == 3)
          out.append(kMonthNames[t.month() - 1], 3);
        else
          out += kMonthNames[t.month() - 1];
        break;
      case 'd':
        append_padded(out, t.day(), n);
        break;
      case 'D':
        append_padded(out, t.day_of_year(), n);
        break;
      case 'H':
        append_padded(out, t.hour(), n);
        break;
      case 'h':
        append_padded(out, t.hour() % 12, n);
        break;
      case 'm':
        append_padded(out, t.minute(), n);
        break;
      case 's':
        append_padded(out, t.second(), n);
        break;
      case 'S':
        // Milliseconds are padded as a number and not cut as a fraction: 7 ms is "007" for SSS and
        // "7" for S.
        append_padded(out, t.millisecond(), n);
        break;
      case 'E':
        if (n <= 3)
          out.append(kWeekdayNames[t.weekday() - 1], 3);
        else
          out += kWeekdayNames[t.weekday() - 1];
        break;
      case 'a':
        // 43200 seconds is noon, which already counts as PM.
        out += t.local_second_of_day < 43200 ? "AM" : "PM";
        break;
      case 'w':
        append_padded(out, t.iso_week(), n);
        break;
      case 'W':
        // Counts blocks of seven days from the 1st, whatever the weekday: days 1 to 7 give 1 and
        // day 8 gives 2. The length of the run is ignored.
        append_padded(out, (t.day() - 1) / 7 + 1, 0);
        break;
      case 'Z':
        append_offset(out, t.offset_seconds, false);
        break;
      case 'z':
        if (n >= 4) return EngineError("str.format_time full timezone names are not yet supported");
        append_offset(out, t.offset_seconds, true);
        break;
      default:
        out.append(pattern.substr(i, n));
        break;
    }
    i += n;
  }
  // Can only be known at the end of the pattern; the text built so far is dropped.
  if (quoted) return EngineError("str.format_time has an unmatched quote in format");
  return out;
}

Result<Value> builtin_str_format_time(Engine& engine, const BuiltinCall& call) {
  // All arguments are evaluated in source order before any is checked, so an evaluation error
  // comes ahead of the messages below.
  std::vector<Value> positional;
  std::map<std::string_view, Value> named;  // a name given twice: the later value counts
  for (const CallArg& a : call.args) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *a.value));
    if (a.is_named())
      named[*a.name] = std::move(v);
    else
      positional.push_back(std::move(v));
  }
  if (positional.size() > 3) return EngineError("str.format_time accepts at most three positional arguments");
  auto argument = [&](std::string_view name, std::size_t k) -> const Value* {
    // A named argument wins over a positional one for the same parameter.
    if (auto it = named.find(name); it != named.end()) return &it->second;
    return k < positional.size() ? &positional[k] : nullptr;
  };

  const Value* time = argument("time", 0);
  if (!time) return EngineError("str.format_time missing time argument");
  // Returns before format and zone are looked at, so a na time gives "na" even when those are of
  // the wrong kind.
  if (time->is_na()) return Value::string("na");
  DURU_TRY_ASSIGN(double x, to_number(*time));
  // The limits are -2^63 and 2^63, outside which the cast below would be undefined. The upper one
  // is excluded because the largest int64 is 2^63 - 1.
  if (!std::isfinite(x) || x < -9223372036854775808.0 || x >= 9223372036854775808.0)
    return EngineError("str.format_time requires a finite millisecond timestamp");
  const auto ms = static_cast<std::int64_t>(x);

  std::string_view format = "yyyy-MM-dd'T'HH:mm:ssZ";
  if (const Value* f = argument("format", 1)) {
    if (!f->is_string()) return EngineError("str.format_time format must be a string");
    format = f->as_text();
  }
  // Both views refer to a literal, to the evaluated arguments or to the store, so those must stay
  // in place until formatting is done.
  std::string_view zone = "UTC";
  if (const Value* z = argument("timezone", 2)) {
    // A zone argument that is na also fails here; only leaving the argument out brings in the
    // chart's zone.
    if (!z->is_string()) return EngineError("str.format_time timezone must be a string");
    zone = z->as_text();
  } else if (const Value* chart = engine.store.builtin_values.find(engine.names.find("syminfo.timezone"));
             chart && chart->is_string()) {
    zone = chart->as_text();
  }
  DURU_TRY_ASSIGN(ZonedDateTime local, local_datetime_in_zone(ms, zone));
  DURU_TRY_ASSIGN(std::string text, format_time_pattern(local, format));
  return Value::string(text);
}

void register_time_pattern_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_str_format_time, builtin_str_format_time);
}

}  // namespace duru
