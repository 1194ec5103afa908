// The closes the emulator makes on its own: liquidation of a position whose equity no longer covers its
// margin, the close of everything when the day's filled-order limit is reached, and the margin checks at the
// corner points of a bar's path.
#pragma once

#include <cstdint>
#include <optional>

#include "interpreter/candle.hpp"
#include "strategy/equity_trackers.hpp"
#include "strategy/fill_point.hpp"
#include "strategy/intrabar_path.hpp"
#include "strategy/strategy_state.hpp"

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

// margin_check_along_path over a whole bar with trades open, from its open to its close: no target and no
// section. The walk of a bar that holds trades and has nothing pending, most bars of a strategy that stays in
// the market; the constants let the shortcut over all four corners compile without the general walk's tests.
// True when a margin call filled.
bool walk_whole_bar(StrategyState& state, const Candle& candle);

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
