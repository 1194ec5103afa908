// request.security_lower_tf on the chart: per chart bar, the values of the requested expression on every
// requested bar inside it, as an Array (a Tuple of Arrays for a tuple expression).
//
// The requested bars come from a dataset supplied for the (symbol, timeframe), or, in a pivot-bearing program
// asking for the chart's own timeframe, from the chart candles themselves; the expression is evaluated once
// over all of them and each chart bar takes the bars that open at or after its open and close no later than
// its close (a partly supplied chart bar gets only what was supplied). Without either source the expression
// is evaluated on the chart: on the chart's own timeframe that is the one bar inside the chart bar, on a
// lower one nothing is known, and the Array is empty. A requested timeframe longer than the chart's is
// refused unless ignore_invalid_timeframe is set, which answers na (not an Array).
#pragma once

#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"

namespace duru {

Result<Value> eval_request_security_lower_tf(Engine& engine, const BuiltinCall& call);

// Puts the handler into the table.
void register_lower_tf_request(BuiltinHandlerTable& table);

}  // namespace duru
