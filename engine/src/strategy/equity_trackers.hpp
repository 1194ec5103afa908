// The running equity trackers of a run and the open trades' excursions, as prices move along a bar's path and
// as closes happen.
#pragma once

#include <algorithm>
#include <array>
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

// The tick the excursions snap to: the symbol's, 0.01 without one.
inline double excursion_tick_size(const StrategyState& state) { return state.symbol.mintick.value_or(0.01); }

// The tick in force, its decimal form in state.excursion_tick brought up to date. Inline for the walk along a
// bar's path, which asks once per bar; the decimal form is found again only when the tick changes.
inline ExcursionTick excursion_tick(StrategyState& state) {
  const double tick = excursion_tick_size(state);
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

// The trade's excursion widened with its unit profit at the snapped price `x`; a profit that is not finite
// leaves it as it was.
inline void widen_at_price(OpenTrade& trade, double x, double fx) {
  const double u = trade_unit_profit(trade, x, fx);
  if (std::isfinite(u)) widen_excursion(trade, u);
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
    widen_at_price(t, x, fx);
  }
  return trades.empty() || looked;
}

// Whether the bar prices from `low` to `high` lie in the trade's excursion cover, taken with the trade's
// entry price and the same FX rate and tick: then no price of the bar can widen its excursion.
inline bool excursion_covers(const OpenTrade& t, double low, double high, double fx, double tick) {
  const ExcursionCover& c = t.excursion_cover;
  return low >= c.low && high <= c.high && c.entry_price == t.entry_price && c.fx == fx && c.tick == tick &&
         t.excursion.has_value();
}

// The trade's excursion cover stretched to the bar prices from `low` to `high`, or started there when it was
// taken with another entry price, FX rate or tick; the excursion has just taken in their unit profits.
inline void cover_excursion(OpenTrade& t, double low, double high, double fx, double tick) {
  ExcursionCover& c = t.excursion_cover;
  if (c.entry_price == t.entry_price && c.fx == fx && c.tick == tick) {
    c.low = low < c.low ? low : c.low;
    c.high = high > c.high ? high : c.high;
  } else {
    c = ExcursionCover{low, high, t.entry_price, fx, tick};
  }
}

// The excursions of the open trades widened at each of `prices` in turn (snapped to the tick), every trade
// seen at every price, `low` and `high` being the least and the greatest of the prices (a NaN after the
// first passed over): widen_trade_excursions at each price, with the unit profits found at the highest and
// the lowest price only, and not at all for a trade whose cover holds both.
// Why two suffice: the snap and a trade's unit profit are monotonic in the price (the snap's divide, rounding
// and multiply by positive numbers; the profit one subtraction and one product with the same FX rate), so a
// trade's profits at the other prices lie between those two; and widening is a max and a min, which take a
// set of values in any order to the same result. To the same bits, too, as long as neither of the two is a
// zero: a nonzero double has one encoding, while a +0 and a -0 tie and the library's fmax picks by order. A
// trade whose two profits are not both finite and nonzero is widened at every price in order (so is one whose
// product of the two underflows: the test stays on the safe side). Prices that are not finite need no test
// of their own: the extremes pass over a NaN after the first price (its profit, a NaN, would widen nothing),
// and a NaN first price or an infinite extreme gives profits that are not finite.
// Why the cover holds: by the same monotonicity the profits at any price of the cover lie between those at
// its two ends, which the excursion took in as finite nonzero profits (the cover grows only then) and keeps
// as it widens; so the max and the min return the excursion's own bounds, bit for bit: a profit equal to a
// bound is nonzero (a zero profit lies strictly between the two ends' profits, the bounds beyond them), and
// the bounds are not NaN once a finite profit has been taken in. Most bars of a trade held for a while lie
// within the prices it has already seen: the walk asks excursion_covers of each trade first (with the tick
// excursion_tick_size gives) and calls this only when one fails, so this is out of line, and the tick's
// decimal form is looked up only here.
void widen_excursions_across(StrategyState& state, double low, double high, const std::array<double, 4>& prices);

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

// The four equity marks a price moves, by reference: the state's own, or copies a walk over several prices
// keeps in registers and stores once (the state's doubles would otherwise be stored and loaded again around
// every write to a trade, which the compiler must assume may alias them).
struct EquityExtremes {
  double& peak;
  double& drawdown;
  double& closed_low;
  double& runup;
};

inline EquityExtremes equity_extremes(StrategyState& state) {
  return EquityExtremes{state.equity_peak, state.max_drawdown, state.closed_equity_low, state.max_runup};
}

// The closed-equity low and the run-up moved with the closed and the total equity at one price.
inline void lower_and_run_up(const EquityExtremes& marks, double closed, double total) {
  marks.closed_low = lower_to(marks.closed_low, closed);
  const double gain = total - marks.closed_low;
  marks.runup = raise_to(marks.runup, gain > 0 ? gain : 0.0);
}

// The equity peak (outside the close pass) and the drawdown, and on request the closed-equity low and the
// run-up, moved with the closed equity and the total equity at one price. The drawdown is taken from the peak
// as this price left it, so a walk moves them price by price in the path's order.
inline void move_extremes(const EquityExtremes& marks, bool close_pass, double closed, double total,
                          bool with_low_and_runup) {
  // std::min keeps `closed` when `total` is a NaN.
  if (!close_pass) marks.peak = raise_to(marks.peak, std::min(closed, total));
  const double drop = marks.peak - total;
  marks.drawdown = raise_to(marks.drawdown, drop > 0 ? drop : 0.0);
  // Neither sum depends on the peak or the drawdown just moved.
  if (with_low_and_runup) lower_and_run_up(marks, closed, total);
}

// The equity peak and drawdown (and on request the closed-equity low and the run-up) moved with the equity at
// `equity_price`, `closed` being closed_equity(state): update_equity_extremes after its excursions, for
// callers that visit several prices while the closed equity stays put. Inline for the walk along a bar's
// path, which calls it at every corner.
inline void move_equity_extremes(StrategyState& state, double closed, double equity_price, bool with_low_and_runup) {
  move_extremes(equity_extremes(state), state.close_pass, closed, closed + open_profit_at(state, equity_price),
                with_low_and_runup);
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
