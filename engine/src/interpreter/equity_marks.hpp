// Position and equity figures of the open and closed trades, and the equity marks a bar updates.
//
// Every sum runs in list order from -0.0, so an empty sum is -0.0 (an empty position prints as "-0.00");
// the grouping of the terms is fixed because it decides the last bit.
#pragma once

#include <cmath>
#include <vector>

#include "interpreter/trading_state.hpp"
#include "support/float_extremes.hpp"

namespace duru {

class Engine;

// The three figures below are inline: the bar driver takes each of them on every bar, mostly over no open
// trade at all, where a call would cost more than the sum.

// The position the script sees on this bar taken from the open trades as they are now: its signed size
// (short trades negative) and the sums of the position values, in one pass over the trades.
inline void take_position_snapshot(TradingState& s) {
  PositionSnapshot p;
  double signed_quantity = -0.0;
  for (const HeldTrade& t : s.open_trades) {
    p.quantity += t.quantity;
    p.cost += t.entry_price * t.quantity;
    p.capital_held += std::fabs(t.entry_price * t.quantity);
    signed_quantity += t.direction == TradeDirection::Short ? -t.quantity : t.quantity;
  }
  p.trades = s.open_trades.size();
  s.position_snapshot = p;
  s.position_at_bar_start = signed_quantity;
}

// The part of a trade's entry commission that its closed quantity has not used up.
inline double unexpired_commission(const HeldTrade& t) {
  if (!(t.initial_quantity > 1e-9)) return 0.0;
  return t.entry_commission * fmin_inline(1.0, std::fabs(t.quantity) / t.initial_quantity);
}

// Closed-trade profits plus, per open trade, its carried amount less its unexpired entry commission. The sum
// of the closed profits is carried on as trades close (the list is only appended to).
inline double net_profit(const TradingState& s) {
  if (s.closed_profits_summed > s.closed_trade_profits.size()) {
    s.closed_profits_sum = -0.0;
    s.closed_profits_summed = 0;
  }
  for (; s.closed_profits_summed < s.closed_trade_profits.size(); ++s.closed_profits_summed)
    s.closed_profits_sum += s.closed_trade_profits[s.closed_profits_summed];
  const double closed = s.closed_profits_sum;
  double open = -0.0;
  for (const HeldTrade& t : s.open_trades) open += t.carried_amount - unexpired_commission(t);
  return closed + open;
}

// Open profit of the open trades at `price`, times the FX rate; +0.0 when the price is not above 0.
inline double open_profit(const std::vector<HeldTrade>& trades, double price, double fx_rate) {
  if (price <= 0) return 0.0;
  double sum = -0.0;
  for (const HeldTrade& t : trades)
    sum += (t.direction == TradeDirection::Long ? price - t.entry_price : t.entry_price - price) * t.quantity;
  return sum * fx_rate;
}

// Marks the equity at `price` and returns it: equity peak, realized trough, run-up, and (unless the close
// pass is active) the drawdown peak, then the max drawdown. A NaN never replaces a mark.
double mark_equity(Engine& engine, double price);
// The same with the net profit of the open and closed trades as they are, already known to the caller.
double mark_equity(Engine& engine, double price, double net_profit);

// After a close pass that closed trades: the drawdown peak and max drawdown at the close.
void mark_drawdown_at_close(Engine& engine, double close);

}  // namespace duru
