// The live position revalued at a price.
#include "live/mark_to_market.hpp"

#include <cmath>

#include "live/live_bridge_access.hpp"
#include "strategy/equity_terms.hpp"
#include "strategy/equity_trackers.hpp"

namespace duru {

// Revalues the open position at one price. It widens each open trade's excursions, derives
// realised and total equity, pushes the stored extremes outward, and last refreshes the trading
// view from the changed state. The order matters: run-up is measured from the equity low and
// drawdown from the peak, so both must be updated first.
void mark_to_market(Engine& engine, double price) {
  Result<LiveParts> parts = live_parts(engine);
  if (!parts) return;
  StrategyState& state = parts->emulator->state;
  for (OpenTrade& t : state.open_trades) {
    const double u = trade_unit_profit(t, price, 1.0);
    if (std::isfinite(u)) widen_excursion(t, u);
  }
  const double realised = state.settings.initial_capital + closed_sum(state) + open_trade_adjustments(state);
  const double equity = realised + open_profit_at(state, price);
  state.risk_equity_peak = raise_to(state.risk_equity_peak, equity);
  state.closed_equity_low = lower_to(state.closed_equity_low, realised);
  state.max_runup = raise_to(raise_to(state.max_runup, equity - state.closed_equity_low), 0.0);
  // The emulator keeps no frozen drawdown peak, so the peak always follows.
  const double floor = std::isnan(equity) ? equity : std::fmin(realised, equity);
  // The peak follows the smaller of realised and total equity: with 1000 realised and 1050 in
  // total it can rise to 1000 at most, so open profit does not lift it.
  state.equity_peak = raise_to(state.equity_peak, floor);
  state.max_drawdown = raise_to(raise_to(state.max_drawdown, state.equity_peak - equity), 0.0);
  parts->emulator->sync_trading_view(engine);
}

}  // namespace duru
