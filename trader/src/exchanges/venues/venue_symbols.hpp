// The program's symbol ("BTC/USDT", "btc-usdt", "BTCUSDT") as each venue names the instrument.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// Binance, Bitget and Bybit: BTCUSDT for spot and futures. OKX: BTC-USDT for spot, BTC-USDT-SWAP for futures.
// Gate.io: BTC_USDT. White space around the symbol is ignored; an empty symbol or one holding anything but
// ASCII letters, digits, "-", "/" and "_" fails with "invalid trading symbol". A venue's own name comes back
// unchanged.
Result<std::string> to_venue_symbol(Exchange exchange, std::string_view symbol, AssetType asset_type);

}  // namespace duru::trader
