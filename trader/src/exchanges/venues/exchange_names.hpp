// The venues' names as users write them and as messages show them.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The venue a user names: "okx", "binance", "bitget", "gate" (also "gate.io" and "gateio") or "bybit", in any
// ASCII case. Anything else: "Unsupported exchange '<text>'. Expected one of: okx, binance, bitget, gate, bybit".
Result<Exchange> parse_exchange(std::string_view text);

// "OKX", "Binance", "Bitget", "Gate.io" or "Bybit": the name outcome errors and messages carry.
std::string display_exchange_name(Exchange exchange);

// Prints the display name.
std::ostream& operator<<(std::ostream& out, Exchange exchange);

}  // namespace duru::trader
