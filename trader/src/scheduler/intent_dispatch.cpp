// Intent dispatch.
#include "scheduler/intent_dispatch.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "support/number_text.hpp"

namespace duru::trader {

Result<Decimal> decimal_from_bar_price(double price) {
  if (!std::isfinite(price)) return EngineError("bar price range");
  Result<Decimal> exact = Decimal::parse(shortest_decimal_text(price));
  if (!exact) return EngineError("bar price range");
  return *exact;
}

}  // namespace duru::trader
