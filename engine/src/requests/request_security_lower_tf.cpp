// request.security_lower_tf.
#include "requests/request_security_lower_tf.hpp"

#include <optional>
#include <span>
#include <string>

#include "builtins/core/builtin_call.hpp"
#include "builtins/time/timeframe_builtins.hpp"
#include "builtins/value/value_lists.hpp"
#include "interpreter/evaluator.hpp"
#include "requests/pivot_requests.hpp"
#include "requests/request_security.hpp"
#include "requests/request_symbol_timeframe.hpp"
#include "requests/requested_entry.hpp"
#include "requests/requested_selection.hpp"
#include "requests/requested_state.hpp"
#include "requests/value_snapshot.hpp"
#include "support/time/timeframe.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Answers a lower-timeframe request by cutting the current chart bar's slice out of a column
// computed once per run. The handler resolves the key and settles timeframes that are too long. It
// then either passes the key to requested_bars_in_chart_bar, which gets the column through
// lower_tf_column and selects by time, or evaluates the expression on the chart itself. The
// columns are shared through RequestedState, so later chart bars only search and copy.
constexpr const char* kLongerTimeframeRefusal =
    "request.security_lower_tf() timeframe must not exceed the chart timeframe";

// The column of the expression over the key's requested bars, computed at the first call and kept for the run.
Result<const Column*> lower_tf_column(Engine& engine, const RequestKey& key, const Expression& expression) {
  RequestedState& state = requested_state(engine);
  // Pairs the request key with the expression's slot, so two calls on the same symbol and
  // timeframe with different expressions keep separate columns.
  const RequestedValuesKey values_key{key, slot_for_node(engine, expression.id)};
  auto column = state.values.find(values_key);
  if (column == state.values.end()) {
    DURU_TRY_ASSIGN(const RequestedSeries* series, load_requested_series(engine, key));
    DURU_TRY_ASSIGN(std::optional<Column> computed, eval_requested_with_captures(engine, expression, *series));
    // An empty result means the evaluator cannot handle the expression. It becomes an error here,
    // and nothing is stored for the key.
    if (!computed)
      return EngineError("unsupported lower-timeframe expression in " + key.symbol + " / " + key.timeframe);
    column = state.values.emplace(values_key, std::move(*computed)).first;
  }
  return &column->second;
}

// The values of the requested bars inside the current chart bar.
Result<Value> requested_bars_in_chart_bar(Engine& engine, const RequestKey& key, const Expression& expression) {
  DURU_TRY_ASSIGN(const Column* column, lower_tf_column(engine, key, expression));
  DURU_TRY_ASSIGN(const std::int64_t chart_close, chart_close_at(engine, engine.bar_index));
  DURU_TRY_ASSIGN(const RequestedSeries* series, load_requested_series(engine, key));
  // The two bounds form a half-open index range: lo 4 and hi 7 select bars 4, 5 and 6.
  const std::size_t lo = lower_bound_by_time(series->bars, engine.bar_time);
  const std::size_t hi = upper_bound_by_time(series->bars, chart_close);
  std::span<const Value> inside;
  // When no requested bar falls inside, the span stays empty. The test also keeps the unsigned hi
  // - lo from wrapping.
  if (lo < hi) {
    if (column->size() < hi) return EngineError("requested column does not cover its series");
    inside = std::span<const Value>(*column).subspan(lo, hi - lo);
  }
  // The shape comes from the whole column, not the slice, so a tuple expression still gives a
  // Tuple of Arrays on a chart bar with nothing inside.
  const Value shape = column->empty() ? na_shaped_like(expression) : column->front();
  Value result = values_to_array_value(shape, inside);
  // The Arrays are the script's to change; the cached column must not change with them.
  if (engine.pivot_bearing || (!inside.empty() && holds_array(inside.front()))) return snapshot_value(result);
  return result;
}

}  // namespace

Result<Value> eval_request_security_lower_tf(Engine& engine, const BuiltinCall& call) {
  const std::span<const CallArg> args = call.args;
  const Expression* expression = find_request_expression_arg(args, false);
  if (!expression) return EngineError("request.security_lower_tf() expects an expression");
  DURU_TRY(check_requested_dependencies(engine, *expression));

  DURU_TRY_ASSIGN(const RequestKey written, resolve_request_symbol_timeframe(engine, args, false));
  const std::optional<std::int64_t> requested_seconds = timeframe_to_seconds(written.timeframe);
  const std::optional<std::int64_t> chart_seconds = timeframe_to_seconds(engine_chart_timeframe(engine));
  // With a chart of 3600 seconds, a request of 14400 stops here. A timeframe without a known
  // length passes this test and is dealt with further down.
  if (requested_seconds && chart_seconds && *chart_seconds < *requested_seconds) {
    if (const Expression* ignore = named_else_positional(args, "ignore_invalid_timeframe", 5)) {
      DURU_TRY_ASSIGN(const Value value, eval_expression(engine, *ignore));
      DURU_TRY_ASSIGN(const bool ignored, to_bool(value));
      if (ignored) return na_shaped_like(*expression);
    }
    return EngineError(kLongerTimeframeRefusal);
  }

  DURU_TRY_ASSIGN(const std::optional<RequestKey> resolved,
                  resolve_requested_symbol(engine, args, RequestForm::LowerTf, written));
  // An ignored symbol answers with empty Arrays, unlike the ignored timeframe above, which answers
  // bare na.
  if (!resolved) return wrap_in_arrays(na_shaped_like(*expression), false);
  const RequestKey& key = *resolved;
  const bool dataset_bound = find_requested_dataset(engine.chart, key.symbol, key.timeframe) != nullptr;
  DURU_TRY(read_calc_bars_count(engine, args, RequestForm::LowerTf, key, dataset_bound));

  const bool same_length = requested_seconds && chart_seconds && *requested_seconds == *chart_seconds;
  if (dataset_bound || (engine.pivot_bearing && same_length)) {
    // Longer timeframes have already returned, so this catches lengths that could not be read.
    // Bars are about to be chosen by time, which needs both lengths.
    if (!requested_seconds || !chart_seconds || *chart_seconds < *requested_seconds)
      return EngineError(kLongerTimeframeRefusal);
    return requested_bars_in_chart_bar(engine, key, *expression);
  }

  // No requested bars: the chart's value is the requested one only on the chart's own timeframe.
  DURU_TRY(check_pivot_program_expression(engine, *expression));
  // The results are dropped; the remaining arguments are evaluated so that their errors and
  // effects still occur on the chart path.
  for (std::size_t i = 3; i < args.size(); ++i) DURU_TRY(eval_expression(engine, *args[i].value));
  DURU_TRY_ASSIGN(const Value value, eval_expression(engine, *expression));
  return wrap_in_arrays(value, same_length);
}

void register_lower_tf_request(BuiltinHandlerTable& table) {
  table.set(HandlerId::eval_request_security_lower_tf, eval_request_security_lower_tf);
}

}  // namespace duru
