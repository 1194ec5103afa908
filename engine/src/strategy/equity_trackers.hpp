// The running equity trackers of a run and the open trades' excursions, as prices move along a bar's path and
// as closes happen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "strategy/decimal_step.hpp"
#include "strategy/equity_terms.hpp"
#include "strategy/strategy_state.hpp"
#include "strategy/trade_records.hpp"
#include "support/float_rounding.hpp"

namespace duru {

// Moves the excursions of the open trades with the unit profit at `price` (snapped to the tick); trades opened
// on this bar count only from a later path position. False when every open trade was skipped.
bool update_trade_excursions(StrategyState& state, double price, double path_position);

// update_trade_excursions in its two steps, for the walk along a bar's path, which looks the tick up once and
// snaps and widens at each corner. The tick is the symbol's (0.01 without one); only a positive finite tick
// snaps.
// The tick and its decimal form are a copy, held apart from the state: a walk keeps them in registers while
// it writes the excursions' and the marks' doubles, which the compiler must otherwise assume they alias.
struct ExcursionTick {
  double tick = 0;
  bool usable = false;
  DecimalStep decimal;  // state.excursion_tick as it stood when the tick was looked up
};

// The tick in force, its decimal form in state.excursion_tick brought up to date. Inline for the walk along a
// bar's path, which asks once per bar; the decimal form is found again only when the tick changes.
inline ExcursionTick excursion_tick(StrategyState& state) {
  const double tick = state.symbol.mintick.value_or(0.01);
  const bool usable = tick > 0 && std::isfinite(tick);
  if (usable && !(state.excursion_tick.step == tick)) [[unlikely]]
    state.excursion_tick = decimal_step(tick);
  return ExcursionTick{tick, usable, state.excursion_tick};
}

// `price` as a whole number of ticks in the tick's decimal form; unchanged when it or the tick is not finite.
inline double snap_to_excursion_tick(const ExcursionTick& tick, double price) {
  if (!tick.usable || !std::isfinite(price)) return price;
  return decimal_steps(tick.decimal, round_inline(price / tick.tick));
}

// The excursions of `trades` widened with the unit profit at the snapped price `x`, as update_trade_excursions
// after its snapping: false when every trade was skipped (and there was one). The bar index and the FX rate
// are passed in, the state's as they stand, so that a walk over several corners reads them once.
inline bool widen_trade_excursions(std::vector<OpenTrade>& trades, std::int64_t bar_index, double fx, double x,
                                   double path_position) {
  bool looked = false;
  for (OpenTrade& t : trades) {
    if (t.entry_bar_index == bar_index && !(t.entry_path_point + 1e-12 < path_position)) continue;
    looked = true;
    const double u = trade_unit_profit(t, x, fx);
    if (std::isfinite(u)) widen_excursion(t, u);
  }
  return trades.empty() || looked;
}

// Lowers closed_equity_low to the closed equity and raises max_runup with the total equity at `price`.
void update_equity_low_and_runup(StrategyState& state, double price);

// While the close pass runs: raises equity_peak with the equity rebuilt at each close from closed-trade index
// `first_closed` on.
void update_equity_peak_after_closes(StrategyState& state, std::size_t first_closed, double price);

// The initial capital plus the closed profits and the open trades' adjustments: the equity without open
// profit, as the equity peak and the run-up take it.
inline double closed_equity(const StrategyState& state) {
  return state.settings.initial_capital + closed_profit_sum(state);
}

// max(current, candidate), keeping current when the candidate is NaN.
inline double raise_to(double current, double candidate) { return candidate > current ? candidate : current; }
// min(current, candidate), keeping current when the candidate is NaN.
inline double lower_to(double current, double candidate) { return candidate < current ? candidate : current; }

// The closed-equity low and the run-up moved with the closed and the total equity at one price.
inline void lower_and_run_up(StrategyState& state, double closed, double total) {
  state.closed_equity_low = lower_to(state.closed_equity_low, closed);
  const double gain = total - state.closed_equity_low;
  state.max_runup = raise_to(state.max_runup, gain > 0 ? gain : 0.0);
}

// The equity peak and drawdown (and on request the closed-equity low and the run-up) moved with the equity at
// `equity_price`, `closed` being closed_equity(state): update_equity_extremes after its excursions, for
// callers that visit several prices while the closed equity stays put. Inline for the walk along a bar's
// path, which calls it at every corner.
inline void move_equity_extremes(StrategyState& state, double closed, double equity_price, bool with_low_and_runup) {
  const double total = closed + open_profit_at(state, equity_price);
  if (!state.close_pass) state.equity_peak = raise_to(state.equity_peak, std::isnan(total) ? closed : std::min(closed, total));
  const double drop = state.equity_peak - total;
  state.max_drawdown = raise_to(state.max_drawdown, drop > 0 ? drop : 0.0);
  // Neither sum depends on the peak or the drawdown just moved.
  if (with_low_and_runup) lower_and_run_up(state, closed, total);
}

// Records the path position, moves the excursions with `excursion_price` and the equity peak and drawdown (and
// on request the closed-equity low and the run-up) with `equity_price`. Inline: on a flat bar it is the whole
// of the open pass, and without open trades the excursions have nothing to move.
inline void update_equity_extremes(StrategyState& state, double equity_price, double excursion_price,
                                   double path_position, bool with_low_and_runup) {
  state.path_point = path_position;
  if (!state.open_trades.empty() && !update_trade_excursions(state, excursion_price, path_position)) return;
  move_equity_extremes(state, closed_equity(state), equity_price, with_low_and_runup);
}

}  // namespace duru
