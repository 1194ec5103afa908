// Which pending orders a newly queued order replaces: an order issued again under the same id takes the place
// of the earlier one of its kind.
#pragma once

#include <string_view>
#include <vector>

#include "strategy/strategy_order.hpp"

namespace duru {

// Drops, in place and keeping the order of the rest, every pending order whose id equals `id` and that the
// new order replaces: a close_all never; a close by a new close issued from the same call (both without a
// call site, or with equal ones); an exit by a new exit; an entry or order by a new entry or order.
void remove_replaced_pending_order(std::vector<StrategyOrder>& pending, std::string_view id,
                                   const StrategyOrder& new_order);

}  // namespace duru
