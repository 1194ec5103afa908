// Reading a venue's answer to one cancellation.
//
// A cancellation that the venue accepted but whose answer does not prove it (no per-order status, no order ID,
// the ID of another order) leaves the order in a state nobody can know: it may be cancelled or still resting.
// Such answers are unknown outcomes, settled later by reconciliation; only a per-order refusal code is a
// refusal. Bitget's answer carries nothing more than its success code, which the transport has already
// required.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// What the cancellation request named: the venue's own ID (no "algo:"), when it was sent, and the client
// order ID the unknown outcomes carry.
struct CancellationTarget {
  std::optional<std::string> venue_id;
  std::optional<std::string> client_order_id;
  bool strategy = false;
};

// The OKX per-order status read, or the unknown outcome "missing cancellation status" in place of the
// reader's error.
Result<std::string> read_cancellation_status(Exchange exchange, const nlohmann::json& row,
                                             const std::optional<std::string>& client_order_id);

// Succeeds when the answer confirms the cancellation of `target`. OKX: "missing response data" (plain), then
// the unknown outcomes "missing cancellation acknowledgement", "missing cancellation status", "exchange could
// not confirm cancellation" (50004), any other code a refusal with that code. Binance ("orderId", or "algoId"
// for a strategy), Gate.io ("id") and Bybit ("orderId" of "result", else "missing cancellation data"): an
// unreadable ID is "missing cancellation order ID"; a readable one must equal the venue ID that was sent,
// "cancellation order ID mismatch" otherwise.
Status check_cancellation_acknowledgement(Exchange exchange, const nlohmann::json& body,
                                          const CancellationTarget& target);

}  // namespace duru::trader
