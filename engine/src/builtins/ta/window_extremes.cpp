// The window extreme and sum builtins.
#include "builtins/ta/window_extremes.hpp"

#include <cmath>

#include "builtins/core/argument_windows.hpp"
#include "builtins/core/call_history.hpp"
#include "builtins/ta/indicator_arguments.hpp"
#include "builtins/ta/window_kernels.hpp"
#include "interpreter/argument_eval.hpp"

namespace duru {

namespace {

// Evaluates the window builtins for the current bar: the handlers find their source and length,
// gather a window and apply a rule to it. bars_to_extreme serves the handlers that report an
// offset, where a null source selects high or low by direction, and reduce_window serves range and
// sum through a function pointer. In both, the length is read first, so a length of 0 ends the
// call before the window is collected. highest_lowest only sorts out its arguments and passes them
// to a shared helper. ta.cum has no window and builds on its own earlier result.
Result<Value> bars_to_extreme(Engine& engine, const Expression* source, const Expression& length,
                              Extreme extreme) {
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, length));
  if (n == 0) return Value::na();
  std::optional<std::vector<double>> window;
  if (source) {
    DURU_TRY_ASSIGN(window, collect_expression_window(engine, *source, n));
  } else {
    DURU_TRY_ASSIGN(
        window, collect_named_series_window(engine, extreme == Extreme::Highest ? kNameHigh : kNameLow, n));
  }
  // An empty optional is an ordinary na result; an evaluation error has already left through
  // DURU_TRY_ASSIGN.
  if (!window) return Value::na();
  return Value::number(bars_to_extreme_of_window(*window, extreme));
}

// Only the ending is compared, so a name matches with or without its ta. prefix, and any other
// name means lowest.
Extreme extreme_of_name(std::string_view name) {
  return name.ends_with("highestbars") ? Extreme::Highest : Extreme::Lowest;
}

// The source and length of ta.range and ta.sum, positional only.
Result<Value> reduce_window(Engine& engine, const BuiltinCall& call, const char* missing_source,
                            const char* missing_length, double (*reduce)(std::span<const double>)) {
  const Expression* source = positional_arg(call, 0);
  if (!source) return EngineError(missing_source);
  const Expression* length = positional_arg(call, 1);
  if (!length) return EngineError(missing_length);
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *length));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(auto window, collect_expression_window(engine, *source, n));
  if (!window) return Value::na();
  // Both reducers answer NaN when the window holds one, which is why the result goes through
  // number_or_na and not Value::number.
  return number_or_na(reduce(*window));
}

// Positional arguments only: (source, length), or (length) for the form on high or low.
Result<Value> highest_lowest(Engine& engine, const BuiltinCall& call, bool highest) {
  // The role of the first argument depends on the second: it is the source when a second one
  // exists, otherwise the length.
  const Expression* first = positional_arg(call, 0);
  if (!first)
    return EngineError(highest ? "ta.highest() expects a length argument"
                               : "ta.lowest() expects a length argument");
  if (const Expression* length = positional_arg(call, 1))
    return call_history_value(engine, call.slot, *first, *length, highest);
  return highest_lowest_window(engine, highest ? kNameHigh : kNameLow, *first, highest);
}

}  // namespace

Result<Value> builtin_ta_highest(Engine& engine, const BuiltinCall& call) {
  return highest_lowest(engine, call, true);
}

Result<Value> builtin_ta_lowest(Engine& engine, const BuiltinCall& call) {
  return highest_lowest(engine, call, false);
}

// Unlike highest_lowest, this accepts named arguments. In ta.highestbars(14) the 14 lands in the
// source position with no length beside it, so it is used as the length over high.
Result<Value> builtin_ta_highestbars(Engine& engine, const BuiltinCall& call) {
  const Expression* source = named_else_positional(call.args, "source", 0);
  const Expression* length = named_else_positional(call.args, "length", 1);
  if (source && length) return bars_to_extreme(engine, source, *length, Extreme::Highest);
  if (!source && !length) return EngineError("ta.highestbars() expects a length argument");
  // A lone source is the length of the form on high.
  return bars_to_extreme(engine, nullptr, length ? *length : *source, Extreme::Highest);
}

// Source and length come ready in the BuiltinCall, so the argument list is not searched here; the
// called name picks the direction.
Result<Value> bars_to_extreme_of_source(Engine& engine, const BuiltinCall& call) {
  if (!call.source || !call.length) return EngineError("ta.lowestbars() expects a length argument");
  return bars_to_extreme(engine, call.source, *call.length, extreme_of_name(call.name));
}

Result<Value> bars_to_extreme_of_builtin_series(Engine& engine, const BuiltinCall& call) {
  if (!call.length) return EngineError("ta.lowestbars() expects a length argument");
  return bars_to_extreme(engine, nullptr, *call.length, extreme_of_name(call.name));
}

Result<Value> builtin_ta_range(Engine& engine, const BuiltinCall& call) {
  return reduce_window(engine, call, "ta.range() expects a source argument",
                       "ta.range() expects a length argument", range_of_window);
}

Result<Value> builtin_ta_sum(Engine& engine, const BuiltinCall& call) {
  return reduce_window(engine, call, "sum() expects a source argument", "sum() expects a length argument",
                       sum_of_window);
}

Result<Value> builtin_ta_cum(Engine& engine, const BuiltinCall& call) {
  const Expression* source = positional_arg(call, 0);
  if (!source) return EngineError("ta.cum() expects one argument");
  DURU_TRY_ASSIGN(double v, read_number(engine, *source));
  // Returning na here also ends the running total, because the next bar finds this na as the
  // previous result.
  if (std::isnan(v)) return Value::na();
  // The running total is the call's own result on the last bar it ran; after a na it starts again.
  const HistoryList& previous = slot_result_history(engine, call.slot);
  double total = 0;
  // Sources 5, na, 3, 4 on successive bars give 5, na, 3, 7: the third bar finds no number to
  // continue from and keeps the total at 0.
  if (!previous.empty() && previous.back().is_number() && !std::isnan(previous.back().as_number()))
    total = previous.back().as_number();
  // The total is not stored here; the next bar reads it back from the slot's result history, so
  // the returned value must stay the plain total.
  return Value::number(v + total);
}

void register_window_extremes(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_ta_highest, builtin_ta_highest);
  table.set(HandlerId::builtin_ta_lowest, builtin_ta_lowest);
  table.set(HandlerId::builtin_ta_highestbars, builtin_ta_highestbars);
  table.set(HandlerId::bars_to_extreme_of_source, bars_to_extreme_of_source);
  table.set(HandlerId::bars_to_extreme_of_builtin_series, bars_to_extreme_of_builtin_series);
  table.set(HandlerId::builtin_ta_range, builtin_ta_range);
  table.set(HandlerId::builtin_ta_sum, builtin_ta_sum);
  table.set(HandlerId::builtin_ta_cum, builtin_ta_cum);
}

}  // namespace duru
