// The strategy settings a live session can honour: the live order path places one position at a time, does
// not recalculate on its own fills, and sizes orders from a positive capital and quantity.
#pragma once

#include "strategy/strategy_declaration.hpp"
#include "support/error.hpp"

namespace duru {

// Refuses, in this order, pyramiding other than 0, calc_on_order_fills, and an initial capital or default
// quantity that is not finite and above zero. `settings` is the script's declaration, or the declaration with
// a deployment's strategy properties applied when the deployment gives them.
Status check_live_strategy_settings(const StrategyDeclaration& settings);

}  // namespace duru
