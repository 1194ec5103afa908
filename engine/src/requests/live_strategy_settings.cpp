// The live strategy-settings check.
#include "requests/live_strategy_settings.hpp"

#include <cmath>

namespace duru {
namespace {

// False for zero of either sign, negatives, infinities and NaN; true for every other value, subnormals too.
bool finite_and_positive(double x) { return std::isfinite(x) && x > 0; }

}  // namespace

Status check_live_strategy_settings(const StrategyDeclaration& settings) {
  if (settings.pyramiding != 0) return EngineError("live unsupported pyramiding > 0; specify pyramiding=0");
  if (settings.calc_on_order_fills) return EngineError("live unsupported calc_on_order_fills");
  if (!finite_and_positive(settings.initial_capital))
    return EngineError("live initial capital must be finite and positive");
  if (!finite_and_positive(settings.default_qty_value))
    return EngineError("live default quantity must be finite and positive");
  return {};
}

}  // namespace duru
