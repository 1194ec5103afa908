// The emulator state at the start of a run.
#include "strategy/strategy_state.hpp"

#include <utility>

namespace duru {

StrategyState::StrategyState(StrategyDeclaration declaration, std::optional<std::uint8_t> script_version)
    : settings(std::move(declaration)),
      duru_version(script_version),
      risk_equity_peak(settings.initial_capital),
      closed_equity_low(settings.initial_capital),
      equity_peak(settings.initial_capital),
      day_equity_peak(settings.initial_capital) {}

}  // namespace duru
