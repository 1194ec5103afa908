// Turning the order commands a live bar queued into intents for the exchange side.
//
// The live model is narrow: one logical position at a time, entered by strategy.entry with a market or limit
// order, protected by at most one fixed bracket of absolute prices, closed by strategy.close or close_all.
// Every command the exchange side could not reproduce faithfully is refused. Each intent is handed out once:
// a command repeated on later bars, unchanged, finds its earlier intent in the bridge and emits nothing.
#pragma once

#include <vector>

#include "interpreter/engine_state.hpp"
#include "live/live_intent.hpp"
#include "support/error.hpp"

namespace duru {

// Takes the emulator's emitted-order list of the current bar (leaving it empty) and returns its intents in
// command order, numbered by the bridge's intent counter. The first refusal drops the remaining commands and
// the intents collected; what earlier commands of the bar changed in the bridge stays, and the caller fails
// the session.
Result<std::vector<LiveIntent>> collect_live_intents(Engine& engine);

}  // namespace duru
