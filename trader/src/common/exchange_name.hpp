// The five venue names an account may be stored under.
#pragma once

#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

// Succeeds only for exactly "okx", "binance", "bitget", "gate" or "bybit": no case folding and no aliases, so
// every stored account carries one of these five texts. Anything else: "unsupported exchange".
Status validate_exchange_name(std::string_view name);

}  // namespace duru::trader
