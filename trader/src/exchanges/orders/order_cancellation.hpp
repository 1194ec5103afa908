// Cancelling one resting order on the adapter's venue, regular or strategy (conditional).
//
// A cancellation is a write like any other: it is sent once and never retried here, and an answer that does
// not prove the cancellation leaves the order's state unknown for reconciliation to settle. The exchange order
// ID, when known, always addresses the order; the client order ID is sent only in its absence. Every ID that
// goes to the venue, whether the caller's or one a lookup found in a venue answer, must be plain ASCII
// letters, digits, "-" and "_", so no ID can reshape the request it travels in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/cancel_order_request.hpp"
#include "wire/enumerations.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// Cancels the order named by `exchange_order_id` (a strategy order when it begins "algo:" or `conditional`
// is set) or else `client_order_id`; empty IDs count as absent. Plain errors before anything is sent:
// "exchange order ID or stable client ID required", the client ID's and the symbol's own errors, "invalid
// exchange order ID", "Binance spot conditional cancellation unsupported", "Gate spot protection
// unsupported". An OKX or Gate.io strategy order named by client ID alone is first found with the strategy
// lookup, whose errors pass unchanged. Then the transport's and the acknowledgement's errors.
Status cancel_exchange_order(const HardenedAdapter& adapter, std::string_view symbol, AssetType asset_type,
                             const std::optional<std::string>& exchange_order_id,
                             const std::optional<std::string>& client_order_id, bool conditional);

// The adapter operation: the write guards, then cancel_exchange_order; the result echoes the request's
// exchange order ID and names the venue's instrument.
Result<CancelOrderResult> cancel_order(const HardenedAdapter& adapter, const CancelOrderRequest& request);

}  // namespace duru::trader
