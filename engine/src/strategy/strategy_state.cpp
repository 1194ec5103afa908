// The emulator state at the start of a run, and the copy of its open trades that the entry checks read.
#include "strategy/strategy_state.hpp"

#include <cstddef>
#include <utility>

namespace duru {

StrategyState::StrategyState(StrategyDeclaration declaration, std::optional<std::uint8_t> script_version)
    : settings(std::move(declaration)),
      duru_version(script_version),
      risk_equity_peak(settings.initial_capital),
      closed_equity_low(settings.initial_capital),
      equity_peak(settings.initial_capital),
      day_equity_peak(settings.initial_capital) {}

void refresh_open_trades_copy(StrategyState& state) {
  // Refreshed in place: most calls find the same trades, and comparing an entry id costs less than copying it.
  if (state.open_trades_copy.size() != state.open_trades.size())
    state.open_trades_copy.resize(state.open_trades.size());
  for (std::size_t i = 0; i < state.open_trades.size(); ++i) {
    const OpenTrade& t = state.open_trades[i];
    OpenTradeCopy& c = state.open_trades_copy[i];
    if (c.entry_id != t.entry_id) c.entry_id = t.entry_id;
    c.fill_seq = t.fill_seq;
    c.qty = t.qty;
    c.direction = t.direction;
  }
}

}  // namespace duru
