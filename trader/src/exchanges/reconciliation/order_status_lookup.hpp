// Reading back what a venue knows about one order: its state, proved to be the order asked for.
//
// The lookup only reads and is safe to repeat. Strategy (conditional) orders live in a namespace of their
// own on most venues: an "algo:" exchange order ID goes there directly, and a futures order asked for by
// client order ID alone that the venue does not know may be one, so it is looked for there too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "exchanges/reconciliation/exchange_order_status.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The identifier rules every order read applies before any request: an exchange order ID or a client order
// ID ("exchange ID or client ID required"); an exchange order ID of 1 to 100 ASCII letters, digits, "-", ":"
// and "_" ("invalid exchange order ID"); a client order ID that meets the venue's rules.
Status check_order_lookup_ids(const HardenedAdapter& adapter,
                              const std::optional<std::string>& exchange_order_id,
                              const std::optional<std::string>& client_order_id);

// The order's status: one signed read (Bybit asks its history when the open list is empty), the record
// parsed and its identity checked. Own messages: "order list unavailable", "missing exchange result list",
// "order not found"; the readers', transport's and strategy lookup's errors pass unchanged.
Result<ExchangeOrderStatus> fetch_order_status(const HardenedAdapter& adapter, std::string_view symbol,
                                               AssetType asset_type,
                                               const std::optional<std::string>& exchange_order_id,
                                               const std::optional<std::string>& client_order_id);

}  // namespace duru::trader
