// Request symbol and timeframe.
#include "requests/request_symbol_timeframe.hpp"

#include "builtins/core/builtin_call.hpp"
#include "builtins/time/timeframe_builtins.hpp"
#include "interpreter/evaluator.hpp"
#include "support/time/timeframe.hpp"
#include "values/value_text.hpp"

namespace duru {

// Builds the key of a request from its call arguments, symbol first and then timeframe, falling
// back to the chart for whichever is left empty. The chart timeframe is handed out as a view of
// the engine's own text, empty when the engine holds no string there.
std::string_view engine_chart_timeframe(const Engine& engine) {
  return engine.chart_timeframe.is_string() ? engine.chart_timeframe.as_text() : std::string_view();
}

Result<RequestKey> resolve_request_symbol_timeframe(Engine& engine, std::span<const CallArg> args,
                                                    bool library_request) {
  RequestKey key;
  if (const Expression* symbol = named_else_positional(args, "symbol", 0)) {
    DURU_TRY_ASSIGN(const Value value, eval_expression(engine, *symbol));
    DURU_TRY_ASSIGN(key.symbol, value_to_string(value));
  }
  // Covers both an omitted symbol and one that evaluates to empty text.
  if (key.symbol.empty()) key.symbol = engine.chart.symbol;

  const Expression* timeframe = find_named_arg(args, "timeframe");
  if (!timeframe) timeframe = named_else_positional(args, "resolution", 1);
  std::string text;
  if (timeframe && library_request) {
    DURU_TRY_ASSIGN(const Value value, eval_expression(engine, *timeframe));
    // For library code na is an error, while an empty string goes on to the chart default below.
    if (value.is_na())
      return EngineError("unsupported library request timeframe: NA is not an empty string or a verified context");
    if (!value.is_string()) return EngineError("unsupported library request timeframe: expected a string");
    text = std::string(value.as_text());
  } else if (timeframe) {
    DURU_TRY_ASSIGN(text, eval_timeframe_arg(engine, *timeframe));
  }
  // The default is filled in before normalising, so a chart timeframe of "1D" and a written "D"
  // give the same key.
  if (text.empty()) text = std::string(engine_chart_timeframe(engine));
  key.timeframe = normalize_timeframe(text);
  if (library_request && !parse_timeframe(key.timeframe))
    return EngineError("unsupported library request timeframe '" + key.timeframe +
                       "'; chart granularity was not substituted");
  return key;
}

}  // namespace duru
