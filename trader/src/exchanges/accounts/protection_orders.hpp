// The resting take-profit, stop-loss and other trigger orders of a venue account, every kind and page of
// every market asked for, or an error and none.
//
// Venues list strategy orders by kind, so one market costs one series of requests per kind; an order listed
// under two kinds is kept once, where it was first read. Binance lists no spot strategy orders: its spot
// protections are the spot open orders that carry a trigger.
#pragma once

#include <optional>
#include <string>

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// The protections of `asset_type`, or of spot then futures, optionally of one program symbol (sent as the
// venue's filter; rows of other instruments are left out). Own messages: "missing exchange result list",
// "protection list unavailable", "repeated protection cursor", "protection pagination exceeded bound"; the
// requests', symbol conversion's, row readers' and (Binance spot) open orders' errors pass through.
Result<AccountProtectionOrders> fetch_protection_orders(const HardenedAdapter& adapter,
                                                        const std::optional<std::string>& symbol,
                                                        std::optional<AssetType> asset_type);

}  // namespace duru::trader
