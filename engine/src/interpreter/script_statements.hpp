// One run of the script's statements, and the close pass of the pending orders after it: what the bar driver
// and intrabar recalculation both do for every run of the script.
#pragma once

#include <vector>

#include "interpreter/engine_state.hpp"

namespace duru {

// Runs the statements once, in order; the first error stops the run.
Status run_script_statements(Engine& engine, const std::vector<Statement>& statements);

// The close pass of the pending orders after a run of the script, with the close-pass flag set around it;
// when it closed trades, the drawdown is marked at the candle's close.
Status post_script_orders(Engine& engine, const Candle& candle, bool on_close);

}  // namespace duru
