// The engine's chart checks as the chart binders define them, for runs whose chart was bound with them.
#pragma once

#include "interpreter/chart_hooks.hpp"

namespace duru {

// Re-checks the binding (check_chart_binding) and the account FX feed against the run's candles
// (check_account_fx_feed) when the engine prepares its chart constants, and plans the program's history
// capacity (plan_history_capacity), whose refusals stop the run.
ChartHooks& chart_binding_hooks();

}  // namespace duru
