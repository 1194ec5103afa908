// The venue's own request for one checked order, regular or conditional.
//
// Each venue receives exactly the parameters its order endpoint needs and nothing more; the broker's client
// order ID always travels with the order, so that an order whose outcome is unknown can be found by it later.
// Binance carries its parameters in the query, every other venue in one JSON body whose members are written
// in key order. Quantities lose the zeros ending their fraction; prices keep their own scale.
#pragma once

#include <string>

#include "common/decimal.hpp"
#include "exchanges/transport/signed_request.hpp"
#include "exchanges/venues/broker_codes.hpp"
#include "exchanges/venues/position_mode.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"
#include "wire/order_request.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

struct OrderCall {
  VenueCall call;          // a signed POST
  bool strategy = false;   // a conditional order kept among the venue's strategy orders (never Bybit, Bitget)
  std::string side;        // "buy" or "sell"
  std::string quantity;    // the venue quantity as sent
};

// The order request of `exchange` for `request`, whose venue quantity and the account's position mode are
// given. A request the venue's endpoint cannot take is a plain error and nothing is to be sent: "client ID
// required", "Bitget spot market buy uses quote amount; base-quantity request unsupported", "Gate spot market
// buy uses quote amount; base-quantity request unsupported", "Gate quantity must be integer contracts".
Result<OrderCall> build_order_call(Exchange exchange, const BrokerCodes& codes, const OrderRequest& request,
                                   const InstrumentRules& rules, const Decimal& venue_quantity, PositionMode mode);

}  // namespace duru::trader
