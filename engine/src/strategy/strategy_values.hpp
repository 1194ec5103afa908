// The strategy.* values a script reads (position, equity, trade statistics) and the equity curve of a run.
//
// The values are computed into the state's `series_values` and `trade_statistics`; the emulator's hooks copy
// them into the engine's built-in value table. Statistics are recomputed only when the number of closed
// trades changed since the last computation, so a bar without closes costs nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "strategy/equity_terms.hpp"
#include "strategy/strategy_state.hpp"
#include "support/error.hpp"

namespace duru {

// Position and equity values at `price`; also moves the excursions, empties filled_exit_ids, refreshes
// position_size, open_trades_copy and the maximum-contracts fields, and runs strategy_trade_statistics.
void strategy_series_values(StrategyState& state, double price);

// The recomputation behind strategy_trade_statistics, whatever the closed count; returns true.
bool recompute_trade_statistics(StrategyState& state);

// Recomputes the closed-trade statistics when the closed count changed. Returns whether it recomputed. Inline:
// the bar driver asks on every bar, and most bars close no trade.
inline bool strategy_trade_statistics(StrategyState& state) {
  if (state.closed_trades.size() == state.statistics_closed_count) [[likely]]
    return false;
  return recompute_trade_statistics(state);
}

// The trade percent of a closed trade: profit over its entry value plus entry commission share, NaN when that
// is NaN or at most 1e-12.
double closed_trade_percent(const ClosedTrade& trade);

// Appends the bar's equity point when the run keeps a curve. The point's time is the close time of the
// chart-timeframe bar containing `bar_time` (a timeframe error is returned).
Status commit_bar_equity_stats(StrategyState& state, std::int64_t bar_time, double close, std::string_view timeframe);
// The figures of an equity point that change only when the trades do: the base (the equity less the open
// profit), the signed position and the number of open trades.
struct EquityPointTerms {
  double base = 0;
  double position = 0;
  std::uint64_t open_trade_count = 0;
};

// The sums of equity_with_open_profit in its order, less the open profit, which the curve adds last. The
// open trades' two sums (open_trade_adjustments, signed_position) are taken in one walk, each still from
// -0.0 trade by trade.
inline EquityPointTerms equity_point_terms(const StrategyState& state) {
  double adjustments = -0.0, position = -0.0;
  for (const OpenTrade& t : state.open_trades) {
    adjustments += trade_adjustment(t);
    position += signed_trade_quantity(t);
  }
  return EquityPointTerms{state.settings.initial_capital + closed_sum(state) + adjustments, position,
                          static_cast<std::uint64_t>(state.open_trades.size())};
}

// The equity point's open profit at `close`, the figure the curve keeps for every bar.
inline double equity_point_open_profit(const StrategyState& state, double close) {
  double profit = -0.0;
  for (const OpenTrade& t : state.open_trades) profit += trade_profit_at(t, close);
  return open_profit_from(profit, close, state.bar_fx_rate);
}

// Appends the equity point at `close` with the trades' terms already taken (the state's curve exists).
inline void push_equity_point(StrategyState& state, const EquityPointTerms& terms, std::int64_t close_time,
                              double close) {
  state.equity_curve->push(close_time, terms.base, equity_point_open_profit(state, close), terms.position,
                           terms.open_trade_count);
}

// The same with the bar's close time already known.
inline void commit_bar_equity_point(StrategyState& state, std::int64_t close_time, double close) {
  if (!state.equity_curve) return;
  push_equity_point(state, equity_point_terms(state), close_time, close);
}

}  // namespace duru
