// Sending one checked order to its venue and reading the venue's acknowledgement.
//
// The order goes out as exactly one signed write carrying the broker's client order ID. What comes back is
// either the acknowledged order or an error whose kind tells the broker what it may do: a plain error (nothing
// was sent), a refusal by the venue, or an unknown outcome (the order may exist: reconcile by the client
// order ID, never send it again).
#pragma once

#include "common/decimal.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "exchanges/venues/position_mode.hpp"
#include "support/error.hpp"
#include "wire/order_request.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// Builds the venue's order request (build_order_call, its refusals plain errors with nothing sent), sends it
// through send_exchange_request with the client order ID for its unknown outcomes, and reads the answer with
// parse_order_acknowledgement; errors of both are returned unchanged. The result is "accepted" and carries
// the acknowledged exchange order ID, the rules' symbol, the side and the quantity text as sent.
// Blocks the calling thread while the request travels.
Result<PlaceOrderResult> submit_order(const HardenedAdapter& adapter, const OrderRequest& request,
                                      const InstrumentRules& rules, const Decimal& venue_quantity, PositionMode mode);

}  // namespace duru::trader
