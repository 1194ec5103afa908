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

namespace {

// The trade's excursion widened at each of `prices` in turn, each snapped to the tick: the rare case of
// widen_excursions_across, out of line so that its loop does not keep the common case's values on the stack.
[[gnu::cold, gnu::noinline]] void widen_at_each_price(OpenTrade& trade, double fx, const ExcursionTick& tick,
                                                     const std::array<double, 4>& prices) {
  for (const double p : prices) widen_at_price(trade, snap_to_excursion_tick(tick, p), fx);
}

}  // namespace

void widen_excursions_across(StrategyState& state, double low, double high, const std::array<double, 4>& prices) {
  const double fx = state.bar_fx_rate;
  const ExcursionTick tick = excursion_tick(state);
  double x_high = 0, x_low = 0;
  bool snapped = false;
  for (OpenTrade& t : state.open_trades) {
    ExcursionCover& c = t.excursion_cover;
    const bool kept = c.entry_price == t.entry_price && c.fx == fx && c.tick == tick.tick && t.excursion.has_value();
    const bool high_in = kept && high <= c.high;
    const bool low_in = kept && low >= c.low;
    if (high_in && low_in) continue;
    if (high_in || low_in) {
      // One end of the bar outside the cover: the profit at the other lies between the profits at the
      // cover's far end and at this one (monotonicity again), so this one alone widens the excursion, and
      // the cover grows to it; when its profit is not finite and nonzero, every price in order, as below.
      const double x = snap_to_excursion_tick(tick, high_in ? low : high);
      const double u = trade_unit_profit(t, x, fx);
      if (u != 0 && std::isfinite(u)) [[likely]] {
        widen_excursion(t, u);
        (high_in ? c.low : c.high) = high_in ? low : high;
      } else {
        widen_at_each_price(t, fx, tick, prices);
      }
      continue;
    }
    if (!snapped) {
      x_high = snap_to_excursion_tick(tick, high);
      x_low = snap_to_excursion_tick(tick, low);
      snapped = true;
    }
    const double a = trade_unit_profit(t, x_high, fx);
    const double b = trade_unit_profit(t, x_low, fx);
    const double both = a * b;  // finite and nonzero only when both are
    if (both != 0 && std::isfinite(both)) [[likely]] {
      widen_excursion(t, a);
      widen_excursion(t, b);
      cover_excursion(t, low, high, fx, tick.tick);
    } else {
      widen_at_each_price(t, fx, tick, prices);
    }
  }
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
  // The initial capital and the profits closed before `first_closed`, carried over from the last call.
  double profits = closed_partial_sum(state, state.closed_equity_sums, state.settings.initial_capital, first_closed);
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
