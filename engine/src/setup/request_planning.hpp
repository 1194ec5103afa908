// Planning an engine's requests before its first bar.
#pragma once

#include "interpreter/engine_state.hpp"

namespace duru {

// Builds the engine's request plan from the program it runs, its chart symbol and timeframe and the candles
// it was given, and keeps it in the engine. Call once, after create_engine and before the first bar.
void plan_engine_requests(Engine& engine);

}  // namespace duru
