// Placing one order: the only road by which an order reaches a venue.
//
// Everything that can be known before the write is proved first: the request against the adapter, the
// instrument's current rules, the minimum notional and the account's position mode. Only reads happen on the
// way (the rules, a ticker when the order names no price, the position mode), each afresh for every order, so
// a refusal before the submission always means that no order request went out.
#pragma once

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/order_request.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// check_order_request; the rules (fetch_instrument_rules); the venue quantity and the checks against the
// rules; when the rules give a minimum notional, its own check and the notional at the request's price, its
// trigger price or else the venue's last price (fetch_placement_ticker_price); the position mode
// (fetch_position_mode) and check_position_side; then submit_order. The first failure is returned unchanged.
// Blocks the calling thread while its requests travel.
Result<PlaceOrderResult> place_order(const HardenedAdapter& adapter, const OrderRequest& request);

}  // namespace duru::trader
