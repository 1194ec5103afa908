// Tick and contract-step fallbacks.
#include "strategy/symbol_steps.hpp"

#include <cmath>

namespace duru {

namespace {
// Picks each tick or step from the symbol's optional values or a fixed fallback. This strict test
// refuses absent, zero, negative, NaN and infinite values; exit_level_tick and limit_shift_tick
// check only presence, so a mintick of 0 passes through them.
bool positive_finite(const std::optional<double>& v) { return v && *v > 0 && std::isfinite(*v); }
}  // namespace

double SymbolSteps::order_tick() const { return positive_finite(mintick) ? *mintick : 0.01; }
double SymbolSteps::exit_level_tick() const { return mintick ? *mintick : 1.0; }
double SymbolSteps::limit_shift_tick() const { return mintick ? *mintick : 0.01; }
double SymbolSteps::contract_step() const { return positive_finite(mincontract) ? *mincontract : 1.0; }
std::optional<double> SymbolSteps::lot_step() const {
  // isnormal also refuses subnormal steps.
  if (positive_finite(mincontract) && std::isnormal(*mincontract)) return *mincontract;
  return std::nullopt;
}

}  // namespace duru
