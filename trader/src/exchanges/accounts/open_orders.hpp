// The orders still resting on a venue account, every page of every market asked for, or an error and none.
//
// The broker's account snapshot decides what it owns and what to cancel from this list, so a list that might
// be short is worse than none: every row must read, belong to the symbol asked for, and appear once per
// market. Rows keep the venue's own words (instrument name, order type, status) and the market that was
// asked, not a field of the row.
#pragma once

#include <optional>
#include <string>

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// The resting orders of `asset_type`, or of spot then futures, optionally of one program symbol (sent as the
// venue's filter and checked on every row; Gate.io spot filters after reading and drops other pairs). Own
// messages: "missing exchange result list", "spot order group missing", "open orders list unavailable",
// "open order symbol mismatch", "repeated open orders cursor", "open orders pagination exceeded bound",
// "duplicate open orders across pages"; the requests', symbol conversion's and order readers' errors pass
// through.
Result<AccountOpenOrders> fetch_open_orders(const HardenedAdapter& adapter, const std::optional<std::string>& symbol,
                                            std::optional<AssetType> asset_type);

}  // namespace duru::trader
