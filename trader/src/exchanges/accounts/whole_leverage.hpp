// Leverage as the venues report it (a decimal text) and as the system holds it (a positive whole number).
#pragma once

#include <cstdint>

#include "common/decimal.hpp"
#include "support/error.hpp"

namespace duru::trader {

// True when the value is above zero and has no fractional part ("10.0" is whole).
bool is_positive_whole(const Decimal& value);

// A positive whole value as an unsigned 32-bit integer; "leverage overflow" above 4294967295. A fractional
// part is cut off, so callers check is_positive_whole first with their own message.
Result<std::uint32_t> leverage_to_u32(const Decimal& value);

}  // namespace duru::trader
