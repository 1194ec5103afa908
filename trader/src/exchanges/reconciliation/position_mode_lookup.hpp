// Reading an account's position mode from the venue.
//
// Whether a futures account nets its positions (one-way) or holds a long and a short side by side (hedge)
// decides how an order must name its position side, so the mode is read before an order's position side is
// trusted. It is never changed here, never cached and never retried: each lookup sends one fresh request.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "exchanges/transport/hardened_adapter.hpp"
#include "exchanges/transport/signed_request.hpp"
#include "exchanges/venues/position_mode.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The signed GET that tells the venue's futures position mode for one venue symbol (only Bybit sends it).
VenueCall position_mode_call(Exchange exchange, std::string_view venue_symbol);

// The mode out of the venue's successful answer to that call. Messages: "missing response data" / "missing
// response result" (envelope), "missing exchange result list", "account config unavailable", "unknown
// position mode", "position mode unavailable", "unknown holding mode", "invalid position index", "Bybit empty
// position list cannot establish position mode", "inconsistent Bybit position mode".
Result<PositionMode> read_position_mode(Exchange exchange, const nlohmann::json& body);

// The account's mode for the program symbol: NotApplicable for spot without any request or symbol check;
// otherwise to_venue_symbol, the call through send_exchange_request and read_position_mode, their errors
// unchanged.
Result<PositionMode> fetch_position_mode(const HardenedAdapter& adapter, std::string_view symbol,
                                         AssetType asset_type);

}  // namespace duru::trader
