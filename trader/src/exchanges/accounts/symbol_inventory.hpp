// Binance's list of USDT instruments, read when a trade history names no symbol: Binance answers trade
// requests only per symbol, so an unscoped history asks every USDT instrument in turn.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// More USDT instruments than this in one market refuse the unscoped history: as many trade requests would
// hold the account's request budget for minutes.
inline constexpr std::size_t kMaxInventorySymbols = 2000;

// One entry of the exchange information's "symbols": its "symbol" when its "quoteAsset" is readable text and
// exactly "USDT" (an unreadable "symbol" then fails); nothing for every other entry.
Result<std::optional<std::string>> read_exchange_info_symbol(const nlohmann::json& entry);

// The USDT symbols of the market in the venue's order, from one unsigned GET of its exchange information.
// Own messages: "spot symbol inventory unavailable" (no "symbols", for either market), "missing exchange
// result list", "unscoped spot history too large; provide a symbol".
Result<std::vector<std::string>> fetch_usdt_symbol_inventory(const HardenedAdapter& adapter, AssetType market);

}  // namespace duru::trader
