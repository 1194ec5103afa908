// Revaluing a live position between bars: the open trades' excursions and the equity extremes at a price.
#pragma once

#include "interpreter/engine_state.hpp"

namespace duru {

// Moves the open trades' best and worst excursions and the equity high, realised-equity low, run-up, drawdown
// peak and maximum drawdown to the equity at `price`. A NaN met on the way never replaces a stored extreme.
// Does nothing on an engine without a live bridge.
void mark_to_market(Engine& engine, double price);

}  // namespace duru
