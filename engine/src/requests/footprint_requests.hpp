// request.footprint and ticker.heikinashi.
//
// A footprint is never computed from trades or candles: it is read from the footprint observations bound
// with the chart, for the chart symbol and timeframe and the requested settings, at the open time of the
// current bar. Heikin-Ashi candles are not computed either: ticker.heikinashi names a ticker of its own
// ("heikinashi:" and the base ticker), so a request for it is answered only from a dataset supplied under
// that ticker and is otherwise refused like any other symbol without data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/chart_binding.hpp"
#include "interpreter/engine_state.hpp"
#include "requests/requested_call.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

struct FootprintSettings {
  std::uint32_t ticks_per_row = 1;
  double va_percent = 70;
  double imbalance_percent = 300;
};

// The arguments ticks_per_row (required), va_percent and imbalance_percent, bound like a currency function's,
// evaluated in the caller's scope and checked.
Result<FootprintSettings> read_footprint_arguments(Engine& engine, std::span<const CallArg> args);

// na for an observation marked unavailable, else a "footprint" object with the Number fields buy_volume,
// sell_volume, delta and total_volume.
Value footprint_value(const std::optional<FootprintFigures>& observation);

// The ticker that names the Heikin-Ashi candles of a base ticker, and the test for one.
std::string heikinashi_ticker(std::string_view base);
bool is_heikinashi_ticker(std::string_view ticker);

// The builtin handlers.
Result<Value> eval_request_footprint(Engine& engine, const BuiltinCall& call);
Result<Value> eval_ticker_heikinashi(Engine& engine, const BuiltinCall& call);

// request.footprint inside a requested expression: the settings read on the chart side, then per requested
// bar the observation of the context's symbol and timeframe at the bar's open time.
RequestedOutcome eval_requested_footprint(const RequestedCall& call);

// Puts the handlers into the table.
void register_footprint_requests(BuiltinHandlerTable& table);

}  // namespace duru
