// The routes through which a person trades by hand: an order, a take-profit/stop-loss protection, the
// cancellation of an order or a protection, and the close of a position. Each consumes a one-time
// confirmation of its exact body; the manual-trading guard runs before the token is used, so a refusal there
// leaves it good, while any refusal after it needs a new one. The broker carries out every durable
// operation; these routes decide what is checked, in which order, and what the broker is handed. They run
// under their account's lock.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;

// POST orders: the body, unchanged, becomes a durable order owned by no instance; the broker consumes its
// "order" confirmation and runs the manual checks. The broker's answer.
Result<nlohmann::json> manual_order_route(ServiceState& state, const nlohmann::json& body);

// POST tpsl: a body naming "instance_id" at all fails with "instance ownership is server controlled"; then the
// guard, the "tpsl" confirmation, the owned-symbol protection check (which may make the protection the
// owner's), the owner's take-over check, and the placed protection record.
Result<nlohmann::json> manual_protection_route(ServiceState& state, const nlohmann::json& body);

// POST cancel: "account_id", "order_id" and "symbol" are required in that order. "order_kind" exactly
// "conditional" cancels the tracked protection that any of its ids names (its symbol and market checked, then
// the guard naming it, then the "cancel" confirmation) and answers the protection as left, also when a cancel
// request went out and the venue has not yet shown the legs cancelled; anything else
// cancels an order (the guard, the "cancel" confirmation, then the tracked order by exchange order id or
// operation id, or the adopted untracked one) and answers the cancellation's result.
Result<nlohmann::json> manual_cancel_route(ServiceState& state, const nlohmann::json& body);

// POST positions/close: the guard and the "position.close" confirmation, then the body as a market "close"
// order under an "order" confirmation the route holds for it (taking no room in the store) and the broker
// consumes. A close that
// leaves the symbol flat cancels the protections standing on it; the answer is the order with "protections"
// (each as left) or "protections_error".
Result<nlohmann::json> close_position_route(ServiceState& state, const nlohmann::json& body);

}  // namespace duru::trader
