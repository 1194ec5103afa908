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
// could only fail to find it nor blocks the symbol for good. A protection is "active" only while every leg it
// asked for is at the venue: one missing a leg beside a placed one stays "unknown" until the retry of its
// operation places the missing leg or a cancellation settles it.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"

namespace duru::trader {

// The side of a protection's closing orders for the side a request names: the position ("long", "short") or
// the closing side itself ("sell", "buy"), exact words only; none for any other text.
std::optional<std::string_view> protection_closing_side(std::string_view side);

// The stored protection record, also when the venue's answer left it "unknown" (then with an "error").
// "active" means every leg asked for is at the venue; "missing_legs" names the legs that are not (yet).
// A replay of the same request returns the stored record; when a leg is proven absent from the venue (refused,
// never sent, or settled absent) and no leg has ended, the replay looks up the legs still unproven, repeats
// the checks and sends each absent leg once more under its own client order ID. Refusals write nothing.
// Offline accounts get "active" at once with the "offline-protection-<operation ID>" IDs.
Result<nlohmann::json> place_protection(const BrokerContext& context, const nlohmann::json& request);

}  // namespace duru::trader
