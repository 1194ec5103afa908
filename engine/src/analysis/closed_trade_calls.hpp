// The calls whose results depend only on their arguments and the closed trades: the closed-trade accessors
// and a few pure helpers. Code built from these alone may reuse its last result while no trade has closed.
#pragma once

#include <string_view>

namespace duru {

// One of the eighteen strategy.closedtrades.* accessors.
bool is_closed_trade_accessor(std::string_view name);
// A closed-trade accessor or one of the pure helpers (na, nz, abs, max, min, avg, rounding, tostring).
bool is_reusable_call(std::string_view name);

}  // namespace duru
