// The key that tells two entries of one bar apart: a rerun of the script within the bar queues an entry
// only when no earlier run of the bar queued one with the same key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "strategy/strategy_order.hpp"
#include "values/value.hpp"

namespace duru {

// "entry|" id "|" Long or Short "|" stop "|" limit "|" quantity. A price is "none" when absent, "na" when
// NaN, else its number text; the quantity is "Default" or "Fixed(" its number text ")". Equal arguments
// give equal keys.
std::string entry_order_key(std::string_view entry_id, TradeDirection direction, std::optional<double> stop,
                            std::optional<double> limit, OrderQty quantity);

}  // namespace duru
