// Reaching the live state of an engine: its bridge and the emulator's records the bridge works on, and the
// figures of the live position that the trader reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "strategy/strategy_emulator.hpp"
#include "support/error.hpp"

namespace duru {

// Quantities of fills are matched with this relative tolerance: sixteen units of the last place of 1.
inline constexpr double kLiveQuantityTolerance = 16.0 * 0x1p-52;

// The bridge and the emulator of a live session's engine.
struct LiveParts {
  LiveBridge* bridge = nullptr;
  StrategyEmulator* emulator = nullptr;
};

// Both parts, or an error when the engine lacks one: a fault of the caller, never caused by a script or a fill.
Result<LiveParts> live_parts(Engine& engine);

// Makes the engine a live session's: an empty bridge, and the emulator copying every queued command into its
// emitted-order list.
void install_live_bridge(Engine& engine, StrategyEmulator& emulator);

// One open trade of the live position as the trader reads it.
struct LiveOpenTrade {
  std::string entry_id;
  TradeDirection direction = TradeDirection::Long;
  double entry_price = 0;
  double quantity = 0;  // open quantity, positive
};

std::vector<LiveOpenTrade> live_open_trades(const StrategyState& state);

}  // namespace duru
