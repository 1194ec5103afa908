// The event builtins.
#include "builtins/ta/series_events.hpp"

#include <cmath>
#include <limits>

#include "builtins/core/argument_windows.hpp"
#include "builtins/ta/event_kernels.hpp"
#include "interpreter/argument_eval.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

Result<Value> previous_value(const Engine& engine, const Expression& argument) {
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, argument));
  return past.empty() ? Value::na() : past.back();
}

// One crossing test: evaluates a then b and compares them with their previous values.
Result<bool> crossed(Engine& engine, const Expression& a, const Expression& b, bool upward) {
  DURU_TRY_ASSIGN(Value current_a, eval_expression(engine, a));
  DURU_TRY_ASSIGN(Value current_b, eval_expression(engine, b));
  DURU_TRY_ASSIGN(const Value previous_a, previous_value(engine, a));
  DURU_TRY_ASSIGN(const Value previous_b, previous_value(engine, b));
  if (current_a.is_na() || current_b.is_na() || previous_a.is_na() || previous_b.is_na()) return false;
  DURU_TRY_ASSIGN(double x, to_number(current_a));
  DURU_TRY_ASSIGN(double y, to_number(current_b));
  if (upward ? !(x > y) : !(x < y)) return false;
  DURU_TRY_ASSIGN(double px, to_number(previous_a));
  DURU_TRY_ASSIGN(double py, to_number(previous_b));
  return upward ? px <= py : px >= py;
}

struct CrossArgs {
  const Expression* a;
  const Expression* b;
};

Result<CrossArgs> cross_args(const BuiltinCall& call) {
  const Expression* a = positional_arg(call, 0);
  const Expression* b = positional_arg(call, 1);
  if (!a || !b) return EngineError("ta.cross*() expects two arguments");
  return CrossArgs{a, b};
}

Result<Value> rising_falling(Engine& engine, const BuiltinCall& call, Direction direction) {
  const bool rising = direction == Direction::Up;
  const Expression* source = positional_arg(call, 0);
  if (!source)
    return EngineError(rising ? "ta.rising() expects a source argument"
                              : "ta.falling() expects a source argument");
  const Expression* length = positional_arg(call, 1);
  if (!length)
    return EngineError(rising ? "ta.rising() expects a length argument"
                              : "ta.falling() expects a length argument");
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *length));
  // The window holds n + 1 values, which no history can hold for the largest count.
  if (n == 0 || n == std::numeric_limits<std::uint64_t>::max()) return Value::boolean(false);
  DURU_TRY_ASSIGN(auto window, collect_expression_window(engine, *source, n + 1));
  if (!window) return Value::boolean(false);
  return Value::boolean(is_strict_run(*window, direction));
}

}  // namespace

namespace {

// The last entry of a name's history (the previous bar's value, as source_history ends with it); false when
// there is none or it is no number.
bool previous_number(const Engine& engine, NameId name, double& out) {
  const HistoryList* past = engine.store.series_history_of(name);
  if (!past || past->empty() || !past->back().is_number()) return false;
  out = past->back().as_number();
  return true;
}

// ta.crossover (upward) and ta.crossunder of a call node whose handler installed it (see
// BuiltinSite::routine): both series are names read from this bar's scope, as crossed reads them, and their
// previous values the last entries of their histories. Current values that do not cross give false whatever
// the previous ones hold (crossed answers false for na ones and compares the current ones before it reads the
// previous ones as numbers), so those are read only for current values that cross. Whenever a value read is
// not a number the handler answers; reading them changes nothing, so it reads them again.
template <bool upward>
Result<Value> crossing_routine(Engine& engine, const BuiltinCall& call) {
  const BuiltinSite& site = *call.site;
  double x, y;
  if (!top_scope_number(engine, site.source_name, x) || !top_scope_number(engine, site.second_name, y))
    return builtin_ta_crossover(engine, call);
  if (upward ? !(x > y) : !(x < y)) return Value::boolean(false);
  double px, py;
  if (!previous_number(engine, site.source_name, px) || !previous_number(engine, site.second_name, py))
    return builtin_ta_crossover(engine, call);
  return Value::boolean(upward ? px <= py : px >= py);
}

}  // namespace

Result<Value> builtin_ta_crossover(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(CrossArgs args, cross_args(call));
  const bool upward = call.option == kCrossUpward;
  DURU_TRY_ASSIGN(bool hit, crossed(engine, *args.a, *args.b, upward));
  install_scope_names_routine(engine, call, *args.a, *args.b,
                              upward ? crossing_routine<true> : crossing_routine<false>);
  return Value::boolean(hit);
}

Result<Value> eval_ta_cross(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(CrossArgs args, cross_args(call));
  DURU_TRY_ASSIGN(bool up, crossed(engine, *args.a, *args.b, true));
  if (up) return Value::boolean(true);
  // The downward test evaluates both arguments again.
  DURU_TRY_ASSIGN(bool down, crossed(engine, *args.a, *args.b, false));
  return Value::boolean(down);
}

Result<Value> builtin_ta_rising(Engine& engine, const BuiltinCall& call) {
  return rising_falling(engine, call, Direction::Up);
}

Result<Value> builtin_ta_falling(Engine& engine, const BuiltinCall& call) {
  return rising_falling(engine, call, Direction::Down);
}

Result<Value> builtin_ta_barssince(Engine& engine, const BuiltinCall& call) {
  const Expression* condition = positional_arg(call, 0);
  if (!condition) return EngineError("ta.barssince() expects a condition argument");
  DURU_TRY_ASSIGN(Value current, eval_expression(engine, *condition));
  if (!current.is_na()) {
    DURU_TRY_ASSIGN(bool holds, to_bool(current));
    if (holds) return Value::number(0);
  }
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, *condition));
  for (std::size_t k = 1; k <= past.size(); ++k) {
    const Value& v = past[past.size() - k];
    if (v.is_na()) continue;
    DURU_TRY_ASSIGN(bool holds, to_bool(v));
    if (holds) return Value::number(static_cast<double>(k));
  }
  return Value::na();
}

Result<Value> builtin_ta_valuewhen(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(ValuewhenArgs args, bind_valuewhen_args(call.args));
  DURU_TRY_ASSIGN(double occurrence_number, read_number(engine, *args.occurrence));
  std::int64_t occurrence = saturating_to_i64(occurrence_number);
  if (occurrence < 0) return Value::na();
  DURU_TRY_ASSIGN(Value current_source, eval_expression(engine, *args.source));
  DURU_TRY_ASSIGN(Value current_condition, eval_expression(engine, *args.condition));
  if (!current_condition.is_na()) {
    DURU_TRY_ASSIGN(bool holds, to_bool(current_condition));
    if (holds) {
      if (occurrence == 0) return current_source;
      --occurrence;
    }
  }
  DURU_TRY_ASSIGN(std::span<const Value> conditions, source_history(engine, *args.condition));
  DURU_TRY_ASSIGN(std::span<const Value> sources, source_history(engine, *args.source));
  for (std::size_t k = 1; k <= conditions.size() && k <= sources.size(); ++k) {
    const Value& c = conditions[conditions.size() - k];
    if (c.is_na()) continue;
    DURU_TRY_ASSIGN(bool holds, to_bool(c));
    if (!holds) continue;
    if (occurrence == 0) return sources[sources.size() - k];
    --occurrence;
  }
  return Value::na();
}

Result<Value> builtin_ta_pivot(Engine& engine, const BuiltinCall& call) {
  const bool high = call.option == 1;
  const Expression* positional[3] = {positional_arg(call, 0), positional_arg(call, 1),
                                     positional_arg(call, 2)};
  if (!positional[1]) return Value::na();
  const bool has_source = positional[2] != nullptr;
  const Expression& left_arg = *positional[has_source ? 1 : 0];
  const Expression& right_arg = *positional[has_source ? 2 : 1];
  DURU_TRY_ASSIGN(std::uint64_t left, read_length(engine, call, left_arg));
  DURU_TRY_ASSIGN(std::uint64_t right, read_length(engine, call, right_arg));
  const std::optional<std::uint64_t> width = pivot_window_width(left, right);
  if (!width) return EngineError("pivot window overflow");
  std::optional<std::vector<double>> window;
  if (has_source) {
    DURU_TRY_ASSIGN(window, collect_expression_window(engine, *positional[0], *width));
  } else {
    DURU_TRY_ASSIGN(window, collect_named_series_window(engine, high ? kNameHigh : kNameLow, *width));
  }
  if (!window) return Value::na();
  const double pivot =
      pivot_of_window(*window, static_cast<std::size_t>(left), high ? Direction::Up : Direction::Down);
  return std::isnan(pivot) ? Value::na() : Value::number(pivot);
}

void register_series_events(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_ta_crossover, builtin_ta_crossover);
  table.set(HandlerId::eval_ta_cross, eval_ta_cross);
  table.set(HandlerId::builtin_ta_rising, builtin_ta_rising);
  table.set(HandlerId::builtin_ta_falling, builtin_ta_falling);
  table.set(HandlerId::builtin_ta_barssince, builtin_ta_barssince);
  table.set(HandlerId::builtin_ta_valuewhen, builtin_ta_valuewhen);
  table.set(HandlerId::builtin_ta_pivot, builtin_ta_pivot);
}

}  // namespace duru
