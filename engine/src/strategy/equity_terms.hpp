// The equity formulas of the emulator and the margin test every entry fill passes. Money is in the account
// currency: price differences times quantities times the bar's FX rate. Every sum starts from -0.0, so a
// sum over nothing is -0.0.
#pragma once

#include <array>
#include <cstddef>

#include "strategy/strategy_state.hpp"

namespace duru {

// `start` plus the first `count` closed profits (at most the list's length), in list order: the running sum
// `sums` continued from where it stopped, or started again when it no longer fits the list.
double closed_partial_sum(const StrategyState& state, ClosedProfitPartials& sums, double start, std::size_t count);

// The sum of the closed trades' profits from -0.0. A running sum continues from where it stopped: the same
// additions in the same order as a sum over the whole list, without walking every closed trade on every bar.
// Most calls find it up to date.
inline double closed_sum(const StrategyState& state) {
  const std::vector<double>& sums = state.closed_profit_sums.partial;
  if (sums.size() == state.closed_profits.size() + 1) [[likely]]
    return sums.back();
  return closed_partial_sum(state, state.closed_profit_sums, -0.0, state.closed_profits.size());
}

// Adds `delta` to the closed profit at `index` (and to nothing past the list), taking back the running sums
// and the statistics' tally that had passed it.
void correct_closed_profit(StrategyState& state, std::size_t index, double delta);

// The sum of the open trades' adjustments (realized adjustment less unspent entry commission).
inline double open_trade_adjustments(const StrategyState& state) {
  double sum = -0.0;
  for (const OpenTrade& t : state.open_trades) sum += trade_adjustment(t);
  return sum;
}

// One open trade's terms of the sums below, for the walks that add several of them in one pass.
inline double trade_profit_at(const OpenTrade& t, double price) {
  return (t.direction == TradeDirection::Long ? price - t.entry_price : t.entry_price - price) * t.qty;
}
inline double signed_trade_quantity(const OpenTrade& t) { return t.direction == TradeDirection::Long ? t.qty : -t.qty; }

// The open trades' profit at each of several prices, times the bar's FX rate; 0 for a price not above 0.
// One pass over the trades carries a sum per price, each added up in the trades' order as open_profit_at
// adds its one: the walk along a bar's path asks at all its corners at once.
// A sum of trade_profit_at terms at `price` as open profit: times the FX rate, and 0 for a price not above 0.
inline double open_profit_from(double sum, double price, double fx_rate) { return price > 0 ? sum * fx_rate : 0; }

template <std::size_t N>
inline std::array<double, N> open_profits_at(const StrategyState& state, const std::array<double, N>& prices) {
  std::array<double, N> sums;
  sums.fill(-0.0);
  for (const OpenTrade& t : state.open_trades)
    for (std::size_t i = 0; i < N; ++i)
      sums[i] += trade_profit_at(t, prices[i]);
  for (std::size_t i = 0; i < N; ++i) sums[i] = open_profit_from(sums[i], prices[i], state.bar_fx_rate);
  return sums;
}

// The open trades' profit at a price, times the bar's FX rate; 0 when the price is not above 0.
inline double open_profit_at(const StrategyState& state, double price) {
  return open_profits_at<1>(state, {price})[0];
}

// The signed open quantity: long positive, short negative. Inline: the emulator asks at every bar's start and
// end, and a flat position makes it an empty loop.
inline double signed_position(const StrategyState& state) {
  double sum = -0.0;
  for (const OpenTrade& t : state.open_trades) sum += signed_trade_quantity(t);
  return sum;
}

// The closed sum plus the open trades' adjustments: the net profit with unspent entry commission deducted.
inline double closed_profit_sum(const StrategyState& state) {
  return closed_sum(state) + open_trade_adjustments(state);
}
// Initial capital + closed sum + adjustments + open profit at the price.
double equity_with_open_profit(const StrategyState& state, double price);

// Whether the equity at `price` covers the margin of holding `quantity` in `direction` (the whole quantity
// the position would hold after the fill). False for a price or quantity that is not positive and finite;
// true when the direction's margin percent is not positive and finite.
bool has_margin_for(const StrategyState& state, TradeDirection direction, double quantity, double price);

}  // namespace duru
