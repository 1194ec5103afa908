// Excursions, equity peak, drawdown, closed-equity low and run-up.
#include "strategy/equity_trackers.hpp"

#include <algorithm>
#include <cmath>

#include "strategy/equity_terms.hpp"
#include "strategy/order_prices.hpp"

namespace duru {

namespace {

// The closed-equity low and the run-up moved with the closed and the total equity at one price.
void lower_and_run_up(StrategyState& state, double closed, double total) {
  state.closed_equity_low = lower_to(state.closed_equity_low, closed);
  const double gain = total - state.closed_equity_low;
  state.max_runup = raise_to(state.max_runup, gain > 0 ? gain : 0.0);
}

}  // namespace

bool update_trade_excursions(StrategyState& state, double price, double path_position) {
  if (state.open_trades.empty()) return true;
  double x = price;
  const double tick = state.symbol.mintick.value_or(0.01);
  if (std::isfinite(x) && tick > 0 && std::isfinite(tick)) {
    // The tick's decimal form is found again only when the tick changes.
    if (!(state.excursion_tick.step == tick)) state.excursion_tick = decimal_step(tick);
    x = decimal_steps(state.excursion_tick, std::round(x / tick));
  }
  bool looked = false;
  for (OpenTrade& t : state.open_trades) {
    if (t.entry_bar_index == state.bar_index && !(t.entry_path_point + 1e-12 < path_position)) continue;
    looked = true;
    const double u = trade_unit_profit(t, x, state.bar_fx_rate);
    if (std::isfinite(u)) widen_excursion(t, u);
  }
  return state.open_trades.empty() || looked;
}

void update_equity_low_and_runup(StrategyState& state, double price) {
  const double closed = state.settings.initial_capital + closed_profit_sum(state);
  lower_and_run_up(state, closed, closed + open_profit_at(state, price));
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

void update_equity_extremes(StrategyState& state, double equity_price, double excursion_price, double path_position,
                            bool with_low_and_runup) {
  state.path_point = path_position;
  if (!update_trade_excursions(state, excursion_price, path_position)) return;
  move_equity_extremes(state, closed_equity(state), equity_price, with_low_and_runup);
}

double closed_equity(const StrategyState& state) {
  return state.settings.initial_capital + closed_profit_sum(state);
}

void move_equity_extremes(StrategyState& state, double closed, double equity_price, bool with_low_and_runup) {
  const double total = closed + open_profit_at(state, equity_price);
  if (!state.close_pass) state.equity_peak = raise_to(state.equity_peak, std::isnan(total) ? closed : std::min(closed, total));
  const double drop = state.equity_peak - total;
  state.max_drawdown = raise_to(state.max_drawdown, drop > 0 ? drop : 0.0);
  // Neither sum depends on the peak or the drawdown just moved.
  if (with_low_and_runup) lower_and_run_up(state, closed, total);
}

}  // namespace duru
