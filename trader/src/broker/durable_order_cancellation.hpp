// Cancelling one order that the ledger tracks, as a durable operation.
//
// The attempt is written down before the venue is reached ("unknown", "cancellation_requested"), one
// cancellation is sent, and reconciliation then settles what the venue did. A cancellation whose outcome is not
// confirmed is never sent again: the order stays "unknown" with a fixed error until reconciliation settles it.
// An offline account's order is simply cancelled in the ledger; its paper wallet and position are untouched.
// An order still "prepared" never reached its venue: its cancel settles it at once as never submitted and sends
// nothing, on any account.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "support/error.hpp"

namespace duru::trader {

// The error an order keeps while a cancellation of it is not confirmed.
inline constexpr std::string_view kCancelNotConfirmed = "cancel not confirmed; reconcile before further actions";

// Cancels the stored order `order`. A final order ("cancelled", "rejected", "filled") comes back unchanged and
// nothing is written or sent. A stored record still "prepared" comes back "rejected" and complete with "order
// was never submitted: it was cancelled before the send", stored and announced; nothing is sent. Otherwise the
// result is the order as finally stored and announced with an "order" event: the state that reconciliation
// found, or "unknown" with "cancel not confirmed; reconcile before further actions" when any step failed (the
// cause is not kept). Errors only when the record cannot be read, stored or announced: "operation_id is
// required" and the ledger's errors.
Result<nlohmann::json> cancel_durable_order(const BrokerContext& context, nlohmann::json order);

}  // namespace duru::trader
