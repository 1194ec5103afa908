// The strategy settings an instance trades with: its script's strategy() declaration, edited by the
// instance's "strategy_properties", then fixed by what live trading means here. The budget is the initial
// capital, and commission, slippage and the fill-limit assumption are zero, because the exchange's own fees
// and prices replace the emulator's; no properties document can change those four.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "live/live_admission.hpp"
#include "setup/compile_entry.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Compiles "source" with `options` and reads its declaration; applies each "strategy_properties" member in key
// order (the member must be an object when present, null included); refuses an account currency other than
// USDT; takes "budget" as the initial capital; then sets the live fixings.
Result<StrategyProperties> read_strategy_properties(const nlohmann::json& configuration,
                                                    const CompileOptions& options);

}  // namespace duru::trader
