// The system's one form of an instrument name: upper-case ASCII letters and digits, 5 to 39 bytes, ending in
// "USDT" (only USDT-quoted instruments exist for the broker).
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

// Brings a venue or user form (btc-usdt-swap, " ETH/USDT ", SOLUSDT.P) to the canonical symbol: Unicode white
// space trimmed, full Unicode upper-casing, every "-SWAP" and then every ".P" removed, every "-", "/" and "_"
// removed. Anything that is not then canonical fails with "only USDT instruments supported".
Result<std::string> normalize_symbol(std::string_view text);

}  // namespace duru::trader
