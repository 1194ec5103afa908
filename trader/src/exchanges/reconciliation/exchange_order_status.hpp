// What a venue currently knows about one order, and the checks that prove an answer is about the order that
// was asked for.
//
// The record keeps the venue's own words and figures (its instrument name, its status word, quantities in its
// own unit) so the broker can map them once, in one place. A strategy order's record also lists the orders
// the strategy created when it triggered; its totals are then taken from those children.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

struct ExchangeOrderStatus {
  std::vector<std::string> child_order_ids;  // only for a triggered strategy order
  std::string exchange_order_id;  // as the venue wrote it; "algo:" and the venue's ID for a strategy
  std::string symbol;             // the venue's instrument name
  std::string native_status;      // the venue's own status word
  std::optional<std::string> client_order_id;
  Decimal quantity;         // absolute
  Decimal filled_quantity;  // 0 <= filled <= quantity
  std::optional<Decimal> avg_price;
  OrderSide side = OrderSide::Buy;
  std::optional<OrderAction> position_action;
  std::optional<bool> reduce_only;
  std::optional<PositionSide> position_side;
};

// Byte-exact comparisons, in this order: the symbol ("order symbol mismatch"), the exchange order ID when one
// was asked for ("exchange order ID mismatch"), the client order ID when one was asked for ("client order ID
// mismatch", also when the record carries none).
Status check_order_identity(const ExchangeOrderStatus& status,
                            const std::optional<std::string>& exchange_order_id,
                            const std::optional<std::string>& client_order_id, std::string_view venue_symbol);

// True for a venue refusal whose code the venue documents as "no such order", from that venue: Binance "-2013",
// OKX "51603", Bitget "43025", Gate.io "ORDER_NOT_FOUND". False for every other error: an HTTP status without
// a venue code ("http_404" from a moved endpoint or a proxy), a code of another venue, a lookup's own "order
// not found".
bool is_order_not_found(const EngineError& error);

// True when an order lookup's error proves the venue holds no such order: a refusal of is_order_not_found,
// Bitget's "40109" (no order data), or the lookups' own answers for an empty result ("order not found",
// "protection order not found", "strategy not found in retained history", "protection client ID not found in
// retained native history"), as the error or any cause in its chain. Every other failure (transport,
// parsing, identity, a bare HTTP status, a venue error of another code) says nothing about the order's
// existence.
bool is_order_absent(const EngineError& error);

// "new", "live", "open", "pending", "canceled" or "cancelled" in any ASCII case: a strategy order in such a
// state has no child order to look for.
bool is_waiting_or_cancelled_status(std::string_view status);

}  // namespace duru::trader
