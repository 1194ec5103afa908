// Position and equity figures of the open and closed trades, and the equity marks a bar updates.
//
// Every sum runs in list order from -0.0, so an empty sum is -0.0 (an empty position prints as "-0.00");
// the grouping of the terms is fixed because it decides the last bit.
#pragma once

#include <vector>

#include "interpreter/trading_state.hpp"

namespace duru {

class Engine;

// Signed sum of the current quantities (short trades negative).
double signed_quantity(const std::vector<HeldTrade>& trades);

// Closed-trade profits plus, per open trade, its carried amount less its unexpired entry commission.
double net_profit(const TradingState& state);

// Open profit of the open trades at `price`, times the FX rate; +0.0 when the price is not above 0.
double open_profit(const std::vector<HeldTrade>& trades, double price, double fx_rate);

// Marks the equity at `price` and returns it: equity peak, realized trough, run-up, and (unless the close
// pass is active) the drawdown peak, then the max drawdown. A NaN never replaces a mark.
double mark_equity(Engine& engine, double price);
// The same with the net profit of the open and closed trades as they are, already known to the caller.
double mark_equity(Engine& engine, double price, double net_profit);

// After a close pass that closed trades: the drawdown peak and max drawdown at the close.
void mark_drawdown_at_close(Engine& engine, double close);

}  // namespace duru
