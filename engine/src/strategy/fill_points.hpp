// Where on the bar's path an order fills: the first point at which its stop, limit or planned exit point
// is reached, for each kind of order.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "interpreter/candle.hpp"
#include "strategy/fill_point.hpp"
#include "strategy/strategy_state.hpp"

namespace duru {

// The first path point at or after `from` where the price has risen to `level` (or fallen to it when
// `falling`): the open itself when the open is already there, else the level on the first segment that
// crosses it. Trigger Market when reached, NotReached otherwise.
FillPoint level_reach_point(const Candle& candle, double level, bool falling,
                            const std::optional<FillPoint>& from);

// The earliest of the order's stop, limit and planned points for a position of `direction`; a market point
// for an order with no price at all. On equal points the stop wins over the limit, the limit over the plan.
FillPoint fill_point_for(const StrategyState& state, const StrategyOrder& order, const Candle& candle,
                         TradeDirection direction, const std::optional<FillPoint>& from);

// The rounded fill point of a pending order on this bar, in the direction of the trade it opens or closes;
// NotReached also when an exit finds no trade.
FillPoint order_fill_point(const StrategyState& state, const StrategyOrder& order, const Candle& candle);

// One candidate per order, in the given order, each holding its queue index and the order.
std::vector<FillCandidate> collect_fill_candidates(const StrategyState& state,
                                                   std::vector<std::pair<std::uint64_t, StrategyOrder>> orders,
                                                   const Candle& candle);

}  // namespace duru
