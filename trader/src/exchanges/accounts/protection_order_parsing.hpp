// Reading one resting strategy (trigger) order of a venue into a ProtectionOrder.
//
// Venues keep take-profit and stop-loss triggers in different fields, or one trigger field beside a type
// word; each row is read by its venue's rule into the two trigger prices. IDs are written "algo:" and the
// venue's own ID, except on Bybit, whose conditional orders share its regular order IDs.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "support/error.hpp"
#include "wire/enumerations.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// `kind` is the strategy-order kind the row was listed under (Bitget reads a "trigger" order's own trigger
// price). Own messages: "protection initial order unavailable", "protection trigger unavailable" (Gate.io);
// otherwise the field readers' and parse_order_side's.
Result<ProtectionOrder> parse_protection_order(Exchange exchange, const nlohmann::json& row, AssetType market,
                                               std::string_view kind);

}  // namespace duru::trader
