// The bar driver: the only way bars enter the interpreter.
//
// A bar is a fixed sequence. First the strategy bookkeeping (pending orders at the open, equity marks,
// trading days), then the bar's series and per-bar built-in values, then, with intrabar recalculation, up to
// three reruns of the script at points of the bar's path, then the main run of the statements, the debug
// traces, the orders on close, and the commit of the bar's history. The order matters: the script reads what
// was set before its run, and what the commit stores is what history references read on later bars. A bar
// that fails leaves the engine as the failing step left it; callers give such an engine no further bars.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "interpreter/script_statements.hpp"

namespace duru {

// Runs one bar. `last_bar_index` and `last_bar_time` describe the last bar the caller intends to run;
// `recalc` turns intrabar recalculation on.
Status run_bar(Engine& engine, std::uint64_t bar_index, const Candle& candle, const std::vector<Statement>& statements,
               double last_bar_index, double last_bar_time, bool recalc);

}  // namespace duru
