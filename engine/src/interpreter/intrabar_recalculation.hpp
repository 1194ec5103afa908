// Intrabar recalculation: the bar walked along its path in four segments, with a rerun of the script after
// each of the first three segments in which an order filled, so the script can react to a fill within the
// bar. Each rerun, and the main run after one, starts from the bar's starting state again.
#pragma once

#include <vector>

#include "interpreter/engine_state.hpp"

namespace duru {

// Runs before the main run of a bar with recalculation on; leaves the position values at the close.
Status run_intrabar_recalculation(Engine& engine, const Candle& candle, const std::vector<Statement>& statements);

// Puts the variables of the bar's start back (`saved` is the table as the bar set it up): every variable not
// declared varip is dropped, the saved ones are restored, and the slots written since the bar began are
// emptied.
void restore_bar_start_state(Engine& engine, const VariableScope& saved);

}  // namespace duru
