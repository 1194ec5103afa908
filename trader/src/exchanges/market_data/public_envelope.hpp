// The success marker each venue's public answers carry, checked before any of their data is read.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "exchanges/market_data/market_ref.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Binance: no "code" member; OKX: "code" the text "0"; Bybit: "retCode" the integer 0; Bitget: "code" the
// text "00000"; Gate: no "label" member (a null one included). Otherwise "<venue> public API error...:
// <value>", the value being the member's compact JSON text or null when it is absent.
Status check_public_envelope(const MarketRef& ref, const nlohmann::json& document);

}  // namespace duru::trader
