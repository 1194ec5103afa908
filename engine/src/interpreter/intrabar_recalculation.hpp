// Intrabar recalculation: the bar walked along its path in four segments, with a rerun of the script after
// each of the first three segments in which an order filled, so the script can react to a fill within the
// bar. Each rerun, and the main run after one, starts from the bar's starting state again, except what the
// script declared varip. The emulator's own state (pending orders, fills, trades) is never rolled back: an
// entry is kept from being queued twice within one run by the order keys of the run.
#pragma once

#include <vector>

#include "interpreter/engine_state.hpp"

namespace duru {

// Runs before the main run of a bar with recalculation on; leaves the position values at the close.
Status run_intrabar_recalculation(Engine& engine, const Candle& candle, const std::vector<Statement>& statements);

// Puts the bar's starting state back before a rerun, in this order: the captured collections (when there is
// a capture), the marks that stateful builtins keep of the current bar (BuiltinStateTables), then the
// variables: every variable not declared varip is dropped and the saved ones (`saved` is the table as the
// bar set it up) are restored; last, the slots written since the bar began are emptied. Kept values and
// histories of earlier bars are not touched.
void restore_bar_start_state(Engine& engine, const VariableScope& saved, CollectionCapture* collections);

}  // namespace duru
