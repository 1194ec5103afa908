// Order prices on the symbol's tick: snapping stops and limits, slippage, the limit-fill assumption.
//
// A fill is a buy when the direction is long and the order opens (entries, orders), or the direction is short
// and the order closes (exits, closes); a sell otherwise. Prices are snapped in decimal so that whole numbers
// of ticks such as 3 x 0.1 come out as the written 0.3.
#pragma once

#include <cstdint>

#include "strategy/fill_point.hpp"
#include "strategy/strategy_state.hpp"

namespace duru {

inline bool is_buy(TradeDirection direction, bool closing) {
  return (direction == TradeDirection::Long) != closing;
}

// n steps of `step`, computed through the smallest power of ten up to 10^12 that makes the step whole.
double mul_decimal_step(double n, double step);

// An exit's stop snapped to the tick, away from the trade's favour when it lies between ticks; entries keep
// theirs.
double adjust_stop_price(const StrategyState& state, double stop, TradeDirection direction, bool closing);

// A limit snapped to the tick: buy limits move down, sell limits up.
double adjust_limit_price_to_tick(const StrategyState& state, double price, TradeDirection direction,
                                  bool closing);

// The limit of `order` snapped to the tick; version 6 entries without stop use a plain tick product.
double adjust_limit_price(const StrategyState& state, const StrategyOrder& order, double limit,
                          TradeDirection direction, bool closing);

// A limit moved by backtest_fill_limits_assumption ticks against the order: buy limits down, sell limits up.
double shift_limit_by_assumption(const StrategyState& state, double price, TradeDirection direction,
                                 bool closing);

// The fill point with its price on the tick and slipped: market fills are snapped, and market, stop and
// planned fills move by `slippage` ticks against the order.
FillPoint round_order_price(const StrategyState& state, FillPoint point, TradeDirection direction, bool closing);

}  // namespace duru
