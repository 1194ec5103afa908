// The live parts of an engine.
#include "live/live_bridge_access.hpp"

namespace duru {

// Equips an engine for a live session, hands out its live parts and copies out its open trades.
// live_parts returns pointers that the engine keeps ownership of.
Result<LiveParts> live_parts(Engine& engine) {
  LiveParts parts;
  if (engine.live_bridge) parts.bridge = &*engine.live_bridge;
  parts.emulator = strategy_emulator_of(engine);
  if (!parts.bridge || !parts.emulator) return EngineError("live session engine lacks its live bridge or emulator");
  return parts;
}

void install_live_bridge(Engine& engine, StrategyEmulator& emulator) {
  // Installing again discards the earlier bridge, and the emitted orders are emptied with it.
  engine.live_bridge.emplace();
  emulator.state.live_mode = 1;
  emulator.state.emitted_orders.clear();
}

std::vector<LiveOpenTrade> live_open_trades(const StrategyState& state) {
  std::vector<LiveOpenTrade> trades;
  trades.reserve(state.open_trades.size());
  for (const OpenTrade& t : state.open_trades) trades.push_back({t.entry_id, t.direction, t.entry_price, t.qty});
  return trades;
}

}  // namespace duru
