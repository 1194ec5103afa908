// Checked conversions of the strategy.risk.* arguments into the settings they store.
#pragma once

#include <cstdint>

#include "support/error.hpp"

namespace duru {

// The count of strategy.risk.max_intraday_filled_orders: a finite whole number not below 0; counts beyond
// the largest unsigned 64-bit value saturate.
Result<std::uint64_t> intraday_filled_orders_limit(double count);

}  // namespace duru
