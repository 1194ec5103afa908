// The timeframe builtins and the timeframe argument reader.
#include "builtins/time/timeframe_builtins.hpp"

#include <charconv>
#include <cmath>

#include "interpreter/evaluator.hpp"
#include "support/saturating_cast.hpp"
#include "support/time/bar_bucket.hpp"
#include "support/time/timeframe.hpp"
#include "values/array_value.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// Resolves timeframe arguments to text and answers questions about them. eval_timeframe_arg is the
// common reader: it turns an expression into timeframe text and falls back to the chart's
// timeframe for na. The two handlers get their text through timeframe_of_call, which uses that
// reader or, without a positional argument, the chart's timeframe directly. wrap_in_arrays stands
// apart and puts values into arrays.
bool names_timeframe_period(const Expression& x) {
  if (const auto* id = x.get_if<Identifier>()) return id->name == "timeframe.period";
  if (const auto* path = x.get_if<Path>())
    return path->segments.size() == 2 && path->segments[0] == "timeframe" && path->segments[1] == "period";
  return false;
}

std::string chart_timeframe_text(const Engine& engine) {
  // A chart timeframe that is not a string gives an empty text and no error.
  return engine.chart_timeframe.kind() == ValueKind::String ? std::string(engine.chart_timeframe.as_text())
                                                            : std::string();
}

// The timeframe text of the first positional argument, else the chart's.
Result<std::string> timeframe_of_call(Engine& engine, const BuiltinCall& call) {
  if (const Expression* argument = positional_arg(call.args, 0)) return eval_timeframe_arg(engine, *argument);
  return chart_timeframe_text(engine);
}

}  // namespace

Result<std::string> eval_timeframe_arg(Engine& engine, const Expression& argument) {
  // Decided on the form of the expression before anything is evaluated, so timeframe.period gives
  // the chart's timeframe whatever evaluating it would return.
  if (names_timeframe_period(argument)) return chart_timeframe_text(engine);
  DURU_TRY_ASSIGN(Value value, eval_expression(engine, argument));
  switch (value.kind()) {
    case ValueKind::String:
      return std::string(value.as_text());
    case ValueKind::Na:
      return chart_timeframe_text(engine);
    case ValueKind::Number: {
      double x = value.as_number();
      // NaN and infinities leave the switch and get their text from value_to_string at the end.
      if (!std::isfinite(x)) break;
      // Whole numbers are written without a decimal point, so 60 becomes "60", while 1.5 goes on
      // to the fixed form "1.5".
      if (std::fabs(x - std::trunc(x)) <= 1e-12) return std::to_string(saturating_to_i64(x));
      char buffer[400];  // the longest fixed form of a double is about 330 characters
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
      // std::to_chars writes no terminating null, so the string must be built up to end.
      if (ec == std::errc()) return std::string(buffer, end);
      break;
    }
    default:
      break;
  }
  return value_to_string(value);
}

Result<Value> builtin_timeframe_change(Engine& engine, const BuiltinCall& call) {
  // The first bar has no predecessor, and bar_index - 1 would wrap for it.
  if (engine.bar_index == 0) return Value::boolean(false);
  DURU_TRY_ASSIGN(std::string timeframe, timeframe_of_call(engine, call));
  const std::int64_t current = engine.bar_time;
  const std::uint64_t previous_index = engine.bar_index - 1;
  // When no candle is stored at that index the current time stands in for the previous one, which
  // makes both opens equal and the answer false.
  const std::int64_t previous = previous_index < engine.candles.size()
                                    ? engine.candles[static_cast<std::size_t>(previous_index)].time
                                    : current;
  DURU_TRY_ASSIGN(std::int64_t current_open, bar_open_time(current, timeframe, std::nullopt));
  DURU_TRY_ASSIGN(std::int64_t previous_open, bar_open_time(previous, timeframe, std::nullopt));
  // A change means that the two bars fall into different bars of the timeframe. On an hourly one,
  // bars at 09:55 and 10:00 have the opens 09:00 and 10:00, so the answer is true.
  return Value::boolean(current_open != previous_open);
}

Result<Value> eval_timeframe_in_seconds(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(std::string timeframe, timeframe_of_call(engine, call));
  auto seconds = timeframe_to_seconds(timeframe);
  // A text that yields no length in seconds gives na and not an error.
  if (!seconds) return Value::na();
  return Value::number(static_cast<double>(*seconds));
}

// Keeps the shape of a tuple by wrapping each item on its own, at any depth. A tuple of two
// numbers becomes a tuple of two one-element arrays, or of two empty arrays when keep is false.
Value wrap_in_arrays(const Value& value, bool keep) {
  if (value.kind() == ValueKind::Tuple) {
    std::vector<Value> items;
    items.reserve(value.tuple_items().size());
    for (const Value& item : value.tuple_items()) items.push_back(wrap_in_arrays(item, keep));
    return Value::tuple(std::move(items));
  }
  return make_array_value(keep ? std::vector<Value>{value} : std::vector<Value>{});
}

void register_timeframe_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_timeframe_change, builtin_timeframe_change);
  table.set(HandlerId::eval_timeframe_in_seconds, eval_timeframe_in_seconds);
}

}  // namespace duru
