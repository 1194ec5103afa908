// Reading one venue order record into an ExchangeOrderStatus.
//
// Each venue names the same figures differently (the table of keys lives in the source); what they have in
// common is checked the same way: the filled quantity lies between zero and the ordered quantity, and an
// order with fills has an average price, computed where the venue reports only a quote total.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "exchanges/reconciliation/exchange_order_status.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The record's status with no child orders. Fails with the readers' messages, "invalid order quantities",
// "filled order lacks average price" or "average price out of range" (a computed price beyond the decimal
// range).
Result<ExchangeOrderStatus> parse_order_state(Exchange exchange, const nlohmann::json& record,
                                              AssetType asset_type);

// The venue's buy or sell word (parse_order_side) as the enumeration.
Result<OrderSide> read_order_side(const nlohmann::json& record);

// Close for a reduce-only order; otherwise open when the side adds to the position's leg (a buy on long, a
// sell on short) and close when it takes from it; unknown on a one-way or unnamed leg.
std::optional<OrderAction> action_from_position(std::optional<bool> reduce_only,
                                                std::optional<PositionSide> position_side, OrderSide side);

}  // namespace duru::trader
