// time() and time_close() as functions, the calendar functions and testPeriod.
#include "builtins/time/time_builtins.hpp"

#include <cmath>
#include <string>

#include "builtins/time/time_call_args.hpp"
#include "builtins/time/timestamp.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/calendar.hpp"
#include "interpreter/evaluator.hpp"
#include "support/time/bar_bucket.hpp"
#include "values/coercions.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// The k-th positional argument, else the argument named `name`.
const Expression* positional_else_named(std::span<const CallArg> args, std::size_t k, std::string_view name) {
  if (const Expression* e = positional_arg(args, k)) return e;
  return find_named_arg(args, name);
}

Value time_value(std::int64_t ms) { return Value::number(static_cast<double>(ms)); }

// The view points into args, so args must outlive it; both callers keep theirs as a local until
// they return.
std::optional<std::string_view> zone_of(const TimeCallArguments& args) {
  if (args.timezone) return std::string_view(*args.timezone);
  return std::nullopt;
}

}  // namespace

Result<Value> builtin_time(Engine& engine, const BuiltinCall& call) {
  // The call without arguments has to be answered here, because eval_time_call fails when no
  // timeframe is given.
  if (call.args.empty()) return time_value(engine.bar_time);
  DURU_TRY_ASSIGN(TimeCallArguments args, eval_time_call(engine, call, "time"));
  // With a session the timeframe does not affect the result: it has been read, but the bar's own
  // time is returned, not the open of a larger bar.
  if (args.session) {
    DURU_TRY_ASSIGN(bool inside, time_in_session(engine.bar_time, *args.session, zone_of(args)));
    return inside ? time_value(engine.bar_time) : Value::na();
  }
  DURU_TRY_ASSIGN(std::int64_t open, bar_open_time(engine.bar_time, args.timeframe, zone_of(args)));
  return time_value(open);
}

Result<Value> builtin_time_close(Engine& engine, const BuiltinCall& call) {
  // Without arguments the function gives the same value as the time_close variable.
  if (call.args.empty()) return eval_identifier(engine, kNameTimeClose);
  DURU_TRY_ASSIGN(TimeCallArguments args, eval_time_call(engine, call, "time_close"));
  if (args.session) {
    DURU_TRY_ASSIGN(bool inside, time_in_session(engine.bar_time, *args.session, zone_of(args)));
    // Here the session only filters. A bar inside it goes on to the close of the timeframe's bar,
    // whereas builtin_time returns at this point.
    if (!inside) return Value::na();
  }
  DURU_TRY_ASSIGN(std::int64_t close, bar_close_time(engine.bar_time, args.timeframe, zone_of(args)));
  return time_value(close);
}

Result<Value> time_component_of(std::int64_t time_ms, std::optional<std::string_view> zone, std::string_view name) {
  DURU_TRY_ASSIGN(CalendarFields f, calendar_fields(time_ms, zone));
  double v;
  if (name == "year") {
    v = f.year;
  } else if (name == "month") {
    v = f.month;
  } else if (name == "dayofmonth") {
    v = f.day;
  } else if (name == "dayofweek") {
    // Saturday is 5 on input and gives 6 % 7 + 1 = 7; Sunday is 6 and wraps to 0 + 1 = 1.
    v = (f.weekday + 1) % 7 + 1;  // Monday 0 .. Sunday 6 to Sunday 1 .. Saturday 7
  } else if (name == "hour") {
    v = f.hour;
  } else if (name == "minute") {
    v = f.minute;
  } else if (name == "second") {
    v = f.second;
  } else if (name == "weekofyear") {
    // ISO weeks can cross the new year, so the first days of January may belong to the last week
    // of the year before.
    v = f.iso_week;
  } else {
    return EngineError("unknown calendar component: " + std::string(name));
  }
  return Value::number(v);
}

Result<Value> builtin_time_component(Engine& engine, const BuiltinCall& call) {
  // One handler serves all the calendar functions; call.text tells time_component_of which field
  // to return.
  std::int64_t time = engine.bar_time;
  if (const Expression* t = positional_else_named(call.args, 0, "time")) {
    DURU_TRY_ASSIGN(double d, read_number(engine, *t));
    time = saturating_to_i64(d);  // na and NaN read as 0
  }
  // This string owns the zone text because the evaluated value and its converted text end with
  // their blocks. The view is taken from it only afterwards.
  std::optional<std::string> zone;
  if (const Expression* z = positional_else_named(call.args, 1, "timezone")) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *z));
    if (v.is_string()) {
      zone = std::string(v.as_text());
    } else if (!v.is_na()) {
      // Any other kind is converted to text first, and a result of "na" or no text counts as no
      // zone.
      DURU_TRY_ASSIGN(std::string text, value_to_string(v));
      if (text != "na" && !text.empty()) zone = std::move(text);
    }
  }
  std::optional<std::string_view> zone_view;
  if (zone) zone_view = *zone;
  return time_component_of(time, zone_view, call.text);
}

Result<Value> builtin_test_period(Engine& engine, const BuiltinCall&) {
  Value time = eval_identifier(engine, kNameTime);
  Value start = eval_identifier(engine, "testPeriodStart");
  Value stop = eval_identifier(engine, "testPeriodStop");
  // This test comes before the conversions, so a script that defines no limits has every bar
  // accepted.
  if (time.is_na() || start.is_na() || stop.is_na()) return Value::boolean(true);
  DURU_TRY_ASSIGN(double t, to_number(time));
  DURU_TRY_ASSIGN(double from, to_number(start));
  DURU_TRY_ASSIGN(double to, to_number(stop));
  // The negated form makes a NaN time or start give false. Both limits are inclusive: for
  // 1000..2000, the times 1000 and 2000 pass and 2001 does not.
  if (!(t >= from)) return Value::boolean(false);
  return Value::boolean(t <= to);
}

void register_time_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_time, builtin_time);
  table.set(HandlerId::builtin_time_close, builtin_time_close);
  table.set(HandlerId::builtin_time_component, builtin_time_component);
  table.set(HandlerId::builtin_timestamp, builtin_timestamp);
  table.set(HandlerId::builtin_test_period, builtin_test_period);
}

}  // namespace duru
