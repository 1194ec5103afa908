// The bar-by-bar levels of strategy.exit orders (profit, loss, trailing stop) and the removal of exits whose
// entry no longer exists.
#pragma once

#include <vector>

#include "interpreter/candle.hpp"
#include "strategy/strategy_state.hpp"

namespace duru {

// Recomputes an exit's limit, stop and trailing state from the trade it applies to and, when the trailing
// stop is hit on this bar, plans its fill point. Other orders are left alone.
void update_exit_levels(const StrategyState& state, StrategyOrder& order, const Candle& candle);

// Removes the orders placed for an entry (linked, without a quantity) whose entry is neither pending in
// `orders` nor open as a trade; the rest keep their order.
void drop_orphan_exits(const StrategyState& state, std::vector<StrategyOrder>& orders);

}  // namespace duru
