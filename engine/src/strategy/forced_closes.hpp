// The closes the emulator makes on its own: liquidation of a position whose equity no longer covers its
// margin, the close of everything when the day's filled-order limit is reached, and the margin checks at the
// corner points of a bar's path.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "interpreter/candle.hpp"
#include "strategy/equity_trackers.hpp"
#include "strategy/fill_point.hpp"
#include "strategy/held_bar_bounds.hpp"
#include "strategy/intrabar_path.hpp"
#include "strategy/strategy_state.hpp"
#include "support/float_extremes.hpp"

namespace duru {

// Liquidates, oldest first, four times the quantity whose margin equity at `price` no longer covers (at least
// 1, at most the position), at the market price on the tick with slippage.
void margin_call(StrategyState& state, double price);

// Raises daily_limit_hit and closes every open trade at the market price `price`, then publishes the values.
void close_on_max_intraday_orders(StrategyState& state, double price);

// The margin check at each corner point (1 open, 2 and 3 the extremes, 4 close) after `cursor`, up to but not
// including `target` when one is given; `cursor` advances past the points handled.
void margin_check_along_path(StrategyState& state, const Candle& candle, std::uint64_t& cursor,
                             const std::optional<FillPoint>& target, const std::optional<PathSection>& section);

// Corner point i (1 to 4) of a bar's path as a segment and fraction: the open, then the end of each segment.
constexpr std::uint64_t corner_segment(std::uint64_t i) { return i == 1 ? 0 : i - 2; }
constexpr double corner_fraction(std::uint64_t i) { return i == 1 ? 0.0 : 1.0; }

// The prices at the four corners of a bar's path and the least and the greatest of them; the extremes pass over
// a NaN after the first price, as widen_excursions_across expects.
struct CornerPrices {
  std::array<double, 4> prices;
  double low, high;
};

[[gnu::always_inline]] inline CornerPrices corner_prices(const Candle& candle, const std::array<double, 4>& path,
                                                         const std::optional<PathSection>& section) {
  CornerPrices c;
  for (std::uint64_t i = 1; i <= 4; ++i)
    c.prices[i - 1] = intrabar_path_point(candle, path, corner_segment(i), corner_fraction(i), section).price;
  c.high = c.low = c.prices[0];
  for (std::size_t i = 1; i < c.prices.size(); ++i) {
    c.high = c.prices[i] > c.high ? c.prices[i] : c.high;
    c.low = c.prices[i] < c.low ? c.prices[i] : c.low;
  }
  return c;
}

// Whether the held-bar range was taken from the trades, the FX rate and the marks as they stand, and no open
// trade was entered on this bar (it counts only from a later path position). One branch for all the fields.
[[gnu::always_inline]] inline bool held_bar_bounds_current(const StrategyState& state) {
  const HeldBarBounds& b = state.held_bar_bounds;
  const std::uint64_t apart = (b.fill_counter ^ state.fill_counter) |
                              (b.open_bytes ^ state.open_trades.size() * sizeof(OpenTrade)) |
                              (b.closed_bytes ^ state.closed_profits.size() * sizeof(double)) |
                              differing_bits(b.fx, state.bar_fx_rate) | differing_bits(b.peak, state.equity_peak) |
                              differing_bits(b.drawdown, state.max_drawdown) |
                              differing_bits(b.closed_low, state.closed_equity_low) |
                              differing_bits(b.runup, state.max_runup);
  return apart == 0 && state.bar_index > b.last_entry_bar;
}

// The excursions of a held bar whose marks stay put, as walk_all_corners_at_once moves them: widened across
// the bar only when some trade's cover does not hold it.
[[gnu::always_inline]] inline void widen_held_excursions(StrategyState& state, const CornerPrices& corners) {
  const double fx = state.bar_fx_rate;
  const double tick = excursion_tick_size(state);
  for (const OpenTrade& t : state.open_trades)
    if (!excursion_covers(t, corners.low, corners.high, fx, tick)) {
      widen_excursions_across(state, corners.low, corners.high, corners.prices);
      return;
    }
}

// walk_whole_bar on a bar whose corners do not all lie inside the held-bar range (or without a range for
// the state as it stands, `current` false): the walk over all four corners at once when no margin call can
// fill and no trade was entered on this bar, else walk_general_whole_bar; the range is renewed after it.
bool walk_held_bar_outside_range(StrategyState& state, const Candle& candle, const std::array<double, 4>& path,
                                 const CornerPrices& corners, bool current);
// margin_check_along_path over the whole bar, then the range renewed when nothing filled. True when a margin
// call filled.
bool walk_general_whole_bar(StrategyState& state, const Candle& candle);

// margin_check_along_path over a whole bar with trades open, from its open to its close: no target and no
// section. The walk of a bar that holds trades and has nothing pending, most bars of a strategy that stays in
// the market, and most of those lie inside the held-bar range (held_bar_bounds.hpp): their walk moves only
// the excursions and the path position. Inline for that bar. True when a margin call filled.
inline bool walk_whole_bar(StrategyState& state, const Candle& candle) {
  if (state.open_trades.empty()) return walk_general_whole_bar(state, candle);
  const std::array<double, 4> path = intrabar_path(candle);
  const CornerPrices corners = corner_prices(candle, path, std::nullopt);
  const HeldBarBounds& bounds = state.held_bar_bounds;
  const bool current = held_bar_bounds_current(state);
  // Inside the range every corner's total equity leaves the marks as they are (a NaN corner, which the
  // extremes pass over, is sent the long way); only the excursions and the path position move.
  if (current && corners.low >= bounds.low && corners.high <= bounds.high &&
      !std::isnan(corners.prices[1] + corners.prices[2] + corners.prices[3])) [[likely]] {
    widen_held_excursions(state, corners);
    state.path_point = intrabar_path_point(candle, path, corner_segment(4), corner_fraction(4), std::nullopt).position;
    return false;
  }
  return walk_held_bar_outside_range(state, candle, path, corners, current);
}

// margin_check_along_path without open trades and without a target: the equity is the closed equity at every
// corner and no margin call can happen, so the marks move once, as they would at each corner, and the path
// position becomes the close's. Inline: it is the whole open pass of a flat bar with nothing pending.
inline void mark_flat_path_to_close(StrategyState& state, const Candle& candle, std::uint64_t& cursor,
                                    const std::optional<PathSection>& section) {
  const PathPoint point = intrabar_path_point(candle, 2, 1.0, section);  // corner 4, the end of the last segment
  update_equity_extremes(state, point.price, point.price, point.position, true);
  cursor = 4;
}

}  // namespace duru
