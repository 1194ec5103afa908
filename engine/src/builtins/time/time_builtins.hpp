// time() and time_close() called as functions, the calendar functions (year, month, ..., weekofyear) of a
// time, and testPeriod. Without a zone argument every result is in UTC; none falls back to the chart's zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "builtins/core/builtin_call.hpp"

namespace duru {

// The bar's open time; with arguments, the open time of the timeframe's bar holding it, or, with a
// session, the bar's own time inside the session and Na outside.
Result<Value> builtin_time(Engine& engine, const BuiltinCall& call);

// The bar's close time ("time_close"); with arguments, the close of the timeframe's bar holding it, Na
// outside a given session.
Result<Value> builtin_time_close(Engine& engine, const BuiltinCall& call);

// One calendar field, named by BuiltinCall::text, of the time argument (first positional, else "time", else
// the bar's time; na counts as 0) in the zone argument (second positional, else "timezone", else UTC).
Result<Value> builtin_time_component(Engine& engine, const BuiltinCall& call);

// The calendar field `name` ("year", "month", "dayofmonth", "dayofweek" with Sunday 1, "hour", "minute",
// "second", "weekofyear" by ISO 8601) of a time in a zone, as a number.
Result<Value> time_component_of(std::int64_t time_ms, std::optional<std::string_view> zone, std::string_view name);

// True when the script's time lies within testPeriodStart .. testPeriodStop, or when any of the three is na
// (also when the script does not define them).
Result<Value> builtin_test_period(Engine& engine, const BuiltinCall& call);

// Puts the handlers of time, time_close, the calendar functions, timestamp and testPeriod into the table.
void register_time_builtins(BuiltinHandlerTable& table);

}  // namespace duru
