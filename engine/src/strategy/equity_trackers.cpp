// Excursions, equity peak, drawdown, closed-equity low and run-up.
#include "strategy/equity_trackers.hpp"

#include <algorithm>
#include <cmath>

#include "strategy/equity_terms.hpp"
#include "strategy/order_prices.hpp"

namespace duru {

bool update_trade_excursions(StrategyState& state, double price, double path_position) {
  if (state.open_trades.empty()) return true;
  return widen_trade_excursions(state.open_trades, state.bar_index, state.bar_fx_rate,
                                snap_to_excursion_tick(excursion_tick(state), price), path_position);
}

void widen_at_each_price(OpenTrade& trade, double fx, const ExcursionTick& tick,
                         const std::array<double, 4>& prices) {
  for (const double p : prices) widen_at_price(trade, snap_to_excursion_tick(tick, p), fx);
}

void update_equity_low_and_runup(StrategyState& state, double price) {
  const double closed = state.settings.initial_capital + closed_profit_sum(state);
  lower_and_run_up(equity_extremes(state), closed, closed + open_profit_at(state, price));
}

void update_equity_peak_after_closes(StrategyState& state, std::size_t first_closed, double price) {
  if (!state.close_pass) return;
  const std::size_t n = state.closed_trades.size();
  if (first_closed >= n) return;
  const double adjustments = open_trade_adjustments(state);
  double open_now = -0.0;
  for (const OpenTrade& t : state.open_trades) open_now += trade_unit_profit(t, price, 1.0) * t.qty;
  double profits = state.settings.initial_capital;
  for (std::size_t k = 0; k < first_closed && k < state.closed_profits.size(); ++k) profits += state.closed_profits[k];
  for (std::size_t k = first_closed; k < n; ++k) {
    profits += k < state.closed_profits.size() ? state.closed_profits[k] : 0.0;
    double later_share = -0.0, later_open = -0.0;
    for (std::size_t j = k + 1; j < n; ++j) {
      const ClosedTrade& c = state.closed_trades[j];
      later_share += c.entry_commission_share;
      later_open += (price - c.entry_price) * c.size;
    }
    const double closed_part = profits + adjustments - later_share;
    const double open_part = (open_now + later_open) * state.bar_fx_rate;
    double v = std::min(closed_part, closed_part + open_part);
    if (std::isnan(closed_part + open_part)) v = closed_part;
    state.equity_peak = raise_to(state.equity_peak, v);
  }
}

}  // namespace duru
