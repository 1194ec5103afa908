// Completing a fresh engine for its chart: the binding checks, the history capacity plan and the built-in
// values that depend on the chart (symbol, currencies, timeframe) as they stand before the first bar.
#pragma once

#include "interpreter/engine_state.hpp"

namespace duru {

// Called once, after create_engine and before the first bar; on an error the engine must not be run.
Status init_chart_constants(Engine& engine);

}  // namespace duru
