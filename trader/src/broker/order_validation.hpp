// The pre-trade validation every order passes before anything is sent: the request's own fields, the
// instrument rules, the price, the account's verified state (snapshot, position mode, configured leverage,
// the position a close selects) and the owning instance's inventory. It only reads: a refusal changes
// nothing anywhere, and no leverage, margin or position-mode change is ever sent to a venue.
//
// The checks run in a fixed order and the first that fails is the answer, so the same request always gets
// the same message. Requested figures are compared exactly as decimals; a market order is priced at the
// venue's ticker (an offline account at its paper position's mark price), a limit order at its own price.
// Its venue reads count against the write's deadline (venue_read_deadline.hpp; from the start of the validation
// when the context has none): one still unanswered at the deadline fails the validation with "venue did not
// answer in time", as does a snapshot short of a part once the deadline has passed.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"

namespace duru::trader {

// The checked figures of an order: {"symbol" (canonical), "quantity", "price", "notional" (decimal texts),
// "rules" (the instrument rules document), "position_side" ("both" on a one-way swap account, "long" or
// "short" on a hedge account, else null), "cost_basis" (for a close: the selected position's entry price, the
// paper position's average price, or the owning instance's average price; else null), "margin_mode" (a
// closing exchange swap order's position mode, or the requested one once verified; else null), "leverage"
// (the effective leverage as a JSON integer: the request's when it is a non-negative integer number, else 1)}.
//
// The request: "account_id" and "symbol" required, "asset_type" "spot" or "swap" (swap by default),
// "quantity" a positive decimal text, "order_type" "market" (default) or "limit" with a "price", "side" "buy"
// or "sell", "action" "open" (default) or "close", no trigger fields, "auto_reverse" absent, null or the
// integer 0, and optional "leverage", "position_side", "margin_mode" and "instance_id". On swap a
// "margin_mode" that is neither absent, null nor text is refused like one that cannot be verified, offline
// accounts included. An opening swap order on a one-way venue account facing a position of the other side is
// refused with "reverse requires closing existing position first", as a paper account refuses it when it fills.
// Messages of the readers, the account, the rules, the ticker, the snapshot, the adapter
// and the fill ledger pass through unchanged.
Result<nlohmann::json> validate_order_request(const BrokerContext& context, const nlohmann::json& request);

}  // namespace duru::trader
