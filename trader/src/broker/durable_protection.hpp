// Placing a take-profit/stop-loss protection as a durable operation.
//
// A protection is a pair of conditional closing orders (either may be left out) around a position or a spot
// inventory. Like an order it is checked first (its own fields, a closing market order of its quantity on
// the account's real state, the instrument tick, the current price), recorded in the ledger before the
// venue is reached, sent once and its outcome stored. One protection per account, symbol and market may be
// unsettled at a time: while one is not "cancelled" the venue may hold legs that only reconciliation can
// name, and a second set would double the closing orders.
//
// A venue that refuses a placement outright tells which legs it placed: a refused or unsent leg never
// existed and is stored "rejected" with its own error, so that it neither waits for a reconciliation that
// could only fail to find it nor blocks the symbol for good. Only a leg whose outcome is unknown leaves the
// protection "unknown".
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"

namespace duru::trader {

// The stored protection record, also when the venue's answer left it "unknown" (then with an "error"); an
// idempotent replay of the same request returns the stored record unchanged. Refusals write nothing.
// Offline accounts get "active" at once with the "offline-protection-<operation ID>" IDs.
Result<nlohmann::json> place_protection(const BrokerContext& context, const nlohmann::json& request);

}  // namespace duru::trader
