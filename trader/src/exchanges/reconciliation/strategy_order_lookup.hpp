// Finding one strategy (conditional) order and reading what its child orders did.
//
// A strategy order waits for its trigger, then creates ordinary child orders that do the trading. Its fills
// and status are therefore taken from the children, each looked up as an ordinary order and proved to be a
// matching execution; a strategy that left its waiting state without children, or failed short of its
// quantity, is an error that needs a person, never something renewed automatically. Futures only; Bybit keeps
// conditional orders among its ordinary ones.
//
// Every search is bounded: 100 pages per paged listing, cursors never repeated, one request per child. The
// nesting is bounded too: child IDs never hold ":", so a child lookup never comes back here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "exchanges/reconciliation/exchange_order_status.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The strategy order named by `exchange_order_id` (with or without "algo:") or else `client_order_id`, its
// child order IDs set and, when it has children, its filled quantity, average price and status taken from
// them. The result's exchange order ID is always in the "algo:" form.
Result<ExchangeOrderStatus> find_strategy_order(const HardenedAdapter& adapter, std::string_view symbol,
                                                AssetType asset_type,
                                                const std::optional<std::string>& exchange_order_id,
                                                const std::optional<std::string>& client_order_id);

// Each child looked up in turn and checked against the strategy; the strategy's totals and status rewritten
// from them: "filled" when every child filled the whole quantity, "expired" when every child has ended short
// of it (a fired leg whose reduce-only child found nothing to reduce), else "partially_filled" or
// "triggered" while a child may still fill. A strategy without children must be waiting or cancelled.
Result<ExchangeOrderStatus> validate_strategy_children(ExchangeOrderStatus strategy,
                                                       const HardenedAdapter& adapter, AssetType asset_type);

}  // namespace duru::trader
