// The last price an order's minimum notional is reckoned at, when the order names no price of its own.
//
// This read belongs to placement alone: it asks the adapter's own venue and environment (not an account's
// market-data road), takes the first row the venue gives for the instrument as it comes, and fails rather
// than price an order at anything but a positive last trade.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "exchanges/transport/signed_request.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The unsigned GET of the venue's ticker for one venue symbol.
VenueCall placement_ticker_call(Exchange exchange, AssetType asset_type, std::string_view venue_symbol);

// The last price in the venue's successful answer to that call: the envelope's payload ("missing response
// data", "missing response result"), its list ("missing exchange result list"; Bybit's "list" absent: "ticker
// unavailable"), the first row ("ticker unavailable" when there is none), its price member above zero (the
// readers' messages, "invalid nonpositive instrument field <name>").
Result<Decimal> read_placement_ticker_price(Exchange exchange, const nlohmann::json& body);

// The call through send_exchange_request (its read failures unchanged), then read_placement_ticker_price.
Result<Decimal> fetch_placement_ticker_price(const HardenedAdapter& adapter, AssetType asset_type,
                                             std::string_view venue_symbol);

}  // namespace duru::trader
