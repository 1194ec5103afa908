// The equity formulas of the emulator and the margin test every entry fill passes. Money is in the account
// currency: price differences times quantities times the bar's FX rate. Every sum starts from -0.0, so a
// sum over nothing is -0.0.
#pragma once

#include "strategy/strategy_state.hpp"

namespace duru {

// The sum of the closed trades' profits.
double closed_sum(const StrategyState& state);
// The sum of the open trades' adjustments (realized adjustment less unspent entry commission).
double open_trade_adjustments(const StrategyState& state);
// The open trades' profit at a price, times the bar's FX rate; 0 when the price is not above 0.
double open_profit_at(const StrategyState& state, double price);
// The signed open quantity: long positive, short negative.
double signed_position(const StrategyState& state);

// The closed sum plus the open trades' adjustments: the net profit with unspent entry commission deducted.
double closed_profit_sum(const StrategyState& state);
// Initial capital + closed sum + adjustments + open profit at the price.
double equity_with_open_profit(const StrategyState& state, double price);

// Whether the equity at `price` covers the margin of holding `quantity` in `direction` (the whole quantity
// the position would hold after the fill). False for a price or quantity that is not positive and finite;
// true when the direction's margin percent is not positive and finite.
bool has_margin_for(const StrategyState& state, TradeDirection direction, double quantity, double price);

}  // namespace duru
