// Intent dispatch: the order intents an engine session returned for one chart bar, turned into durable effects
// one at a time and in the session's order.
//
// Each intent is first recorded ("prepared" under "<activation_id>:<intent_id>"), then acted on through the
// instance's trading operations, then settled: the fills and dead entries it caused are handed back to the
// session before the next intent is looked at, so the strategy's view of its position is never behind the
// exchange's when it acts again. The first failure ends the dispatch; the intents after it are neither recorded
// nor acted on.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"
#include "support/error.hpp"

namespace duru::trader {

// A bar price as the exact decimal of its shortest round-trip text (100.0 gives 100, 0.1 gives 0.1). NaN, the
// infinities and values whose text no decimal holds (more than 28 places or 96 bits) fail with "bar price
// range".
Result<Decimal> decimal_from_bar_price(double price);

}  // namespace duru::trader
