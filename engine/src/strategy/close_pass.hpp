// The close pass: fills at the bar's close every pending order that is due there, drops the orders that can
// no longer fill and puts the others back. With `on_close` (orders processed on close, or a recalculation
// point) every order is due; without it only closes and close_all issued on this bar with `immediately`.
#pragma once

#include "interpreter/candle.hpp"
#include "strategy/strategy_state.hpp"

namespace duru {

// Writes its trace to standard error when DURU_LOG_EXIT is set.
void apply_orders_on_close(StrategyState& state, const Candle& candle, bool on_close);
// The same with the trace switch as read where the run of bars started.
void apply_orders_on_close(StrategyState& state, const Candle& candle, bool on_close, bool trace);

}  // namespace duru
