// The leverage configured on the venue for one futures symbol, read even when no position is open.
//
// Callers compare it with what an order asks for and require it before automatic execution; they never
// change it. A venue may keep one setting per position side or per margin mode: only when every setting
// it reports is the same positive whole number is there one answer, and anything else is refused rather
// than picked from.
#pragma once

#include <string_view>

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// The symbol's configured leverage through signed GETs on the futures market (OKX asks for cross, then
// isolated margin). Spot fails at once with "cash spot has no configured futures leverage". Errors of
// to_venue_symbol, the transport and the field readers pass through; besides them: "missing exchange result
// list", "margin-mode leverage unavailable", "leverage configuration mismatch", "leverage symbol mismatch",
// "symbol leverage settings unavailable", "leverage positions unavailable", "configured leverage
// unavailable, including for flat positions", "leverage unavailable or non-integral", "leverage differs
// across position sides or margin modes", "leverage overflow".
Result<LeverageConfiguration> fetch_leverage_configuration(const HardenedAdapter& adapter,
                                                           std::string_view symbol, AssetType asset_type);

}  // namespace duru::trader
