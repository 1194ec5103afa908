// Footprint requests and Heikin-Ashi tickers.
#include "requests/footprint_requests.hpp"

#include <cmath>

#include "builtins/core/builtin_call.hpp"
#include "interpreter/chart_lookups.hpp"
#include "interpreter/evaluator.hpp"
#include "requests/currency_requests.hpp"
#include "requests/request_symbol_timeframe.hpp"
#include "values/coercions.hpp"
#include "values/object_value.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// Answers footprint requests on the chart and inside requested contexts, and builds and recognises
// Heikin-Ashi tickers. Both footprint handlers read their settings through the same checks, look
// the figures up by symbol, timeframe, settings and bar time, and wrap them as an object value.
// The chart handler answers for the current bar, while the requested one answers for each bar of
// its context under that context's key. The two ticker helpers share one prefix constant, so
// building and recognising stay in step.
constexpr std::string_view kFootprintParameters[] = {"ticks_per_row", "va_percent", "imbalance_percent"};
constexpr std::string_view kHeikinashiPrefix = "heikinashi:";

Result<double> number_argument(Engine& engine, const Expression& argument) {
  DURU_TRY_ASSIGN(const Value value, eval_expression(engine, argument));
  return to_number(value);
}

}  // namespace

Result<FootprintSettings> read_footprint_arguments(Engine& engine, std::span<const CallArg> args) {
  // The slots follow kFootprintParameters, and only the first is required. The binder is shared
  // with the currency functions, so its binding errors speak of a currency function.
  DURU_TRY_ASSIGN(const std::vector<const Expression*> slots, bind_currency_arguments(args, kFootprintParameters, 1));
  FootprintSettings settings;
  DURU_TRY_ASSIGN(const double ticks, number_argument(engine, *slots[0]));
  // Written as a negated list of conditions so that NaN is refused too. 2.5 fails the truncation
  // test and 0 the lower bound, and the upper bound is the largest 32-bit unsigned value, which
  // keeps the cast below exact.
  if (!(std::isfinite(ticks) && ticks == std::trunc(ticks) && ticks >= 1 && ticks <= 4294967295.0))
    return EngineError("request.footprint ticks_per_row must be a positive integer");
  settings.ticks_per_row = static_cast<std::uint32_t>(ticks);
  // A null slot leaves the default from FootprintSettings in place, and that default goes through
  // the same range checks below.
  if (slots[1]) {
    DURU_TRY_ASSIGN(settings.va_percent, number_argument(engine, *slots[1]));
  }
  if (slots[2]) {
    DURU_TRY_ASSIGN(settings.imbalance_percent, number_argument(engine, *slots[2]));
  }
  const double va = settings.va_percent;
  // The range is open at zero and closed at 100, so 100 passes and 0 is refused.
  if (!(std::isfinite(va) && va > 0 && va <= 100)) return EngineError("request.footprint va_percent must be in (0,100]");
  const double imbalance = settings.imbalance_percent;
  if (!(std::isfinite(imbalance) && imbalance > 0))
    return EngineError("request.footprint imbalance_percent must be positive");
  return settings;
}

// A bar without an observation becomes na rather than an object with zero volumes, so a script can
// tell missing data from no trading.
Value footprint_value(const std::optional<FootprintFigures>& observation) {
  if (!observation) return Value::na();
  Rc<FieldTable> fields = Rc<FieldTable>::make();
  fields->set("buy_volume", Value::number(observation->buy));
  fields->set("sell_volume", Value::number(observation->sell));
  fields->set("delta", Value::number(observation->delta));
  fields->set("total_volume", Value::number(observation->total));
  return new_object_value("footprint", std::move(fields));
}

// Puts the prefix in front of the base unchanged: "ABC" becomes "heikinashi:ABC".
std::string heikinashi_ticker(std::string_view base) { return std::string(kHeikinashiPrefix) + std::string(base); }

bool is_heikinashi_ticker(std::string_view ticker) { return ticker.starts_with(kHeikinashiPrefix); }

Result<Value> eval_request_footprint(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(const FootprintSettings settings, read_footprint_arguments(engine, call.args));
  DURU_TRY_ASSIGN(const std::optional<FootprintFigures> observation,
                  lookup_footprint_observations(engine.chart, engine.chart.symbol,
                                                std::string(engine_chart_timeframe(engine)), settings.ticks_per_row,
                                                settings.va_percent, settings.imbalance_percent, engine.bar_time));
  return footprint_value(observation);
}

Result<Value> eval_ticker_heikinashi(Engine& engine, const BuiltinCall& call) {
  std::string base = engine.chart.symbol;  // syminfo.tickerid
  if (const Expression* argument = positional_arg(call.args, 0)) {
    DURU_TRY_ASSIGN(const Value value, eval_expression(engine, *argument));
    // A string replaces the base as it is, and other values are first turned into text. An na
    // argument takes neither branch and keeps the chart's symbol, just like a call without an
    // argument.
    if (value.is_string()) {
      base = std::string(value.as_text());
    } else if (!value.is_na()) {
      DURU_TRY_ASSIGN(base, value_to_string(value));
    }
  }
  return Value::string(heikinashi_ticker(base));
}

// Reads the settings once, before the loop, so all bars of the column share them. A lookup that
// fails on any bar returns its error and drops the values gathered so far.
RequestedOutcome eval_requested_footprint(const RequestedCall& call) {
  DURU_TRY_ASSIGN(const FootprintSettings settings, read_footprint_arguments(call.engine, call.args()));
  Column out;
  out.reserve(call.bars());
  for (const RequestedBar& bar : call.context.bars) {
    DURU_TRY_ASSIGN(const std::optional<FootprintFigures> observation,
                    lookup_footprint_observations(call.engine.chart, call.context.key.symbol,
                                                  call.context.key.timeframe, settings.ticks_per_row,
                                                  settings.va_percent, settings.imbalance_percent, bar.open_time));
    // Pushes a value even when it is na, so that entry i of the column belongs to bar i of the
    // context.
    out.push_back(footprint_value(observation));
  }
  return std::optional<Column>(std::move(out));
}

void register_footprint_requests(BuiltinHandlerTable& table) {
  table.set(HandlerId::eval_request_footprint, eval_request_footprint);
  table.set(HandlerId::eval_ticker_heikinashi, eval_ticker_heikinashi);
}

}  // namespace duru
