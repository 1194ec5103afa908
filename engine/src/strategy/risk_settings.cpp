// Risk-setting argument checks.
#include "strategy/risk_settings.hpp"

#include <cmath>

#include "support/saturating_cast.hpp"

namespace duru {

Result<std::uint64_t> intraday_filled_orders_limit(double count) {
  // Infinity needs its own test because truncation leaves it unchanged; 2.5 is refused because it
  // truncates to 2.
  if (!std::isfinite(count) || count < 0 || std::trunc(count) != count)
    return EngineError("strategy.risk.max_intraday_filled_orders count must be a nonnegative integer");
  return saturating_to_u64(count);
}

}  // namespace duru
