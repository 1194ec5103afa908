// The checks an order passes before anything is written to the venue.
//
// Placing an order first proves it against the adapter, the instrument's current trading rules and the
// account's position mode; only reads (rules, a ticker, the position mode) happen on the way. Each check here
// is a plain function of values already read, so a refusal always means that no order request went out and
// the order certainly does not exist on the venue. They run in the order they are declared; the first failure
// ends the placement with its message as a plain error.
#pragma once

#include <optional>

#include "common/decimal.hpp"
#include "exchanges/venues/broker_codes.hpp"
#include "exchanges/venues/position_mode.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"
#include "wire/order_request.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// True when `value` is a whole number of `step`s: a remainder that is zero at any scale counts; a step the
// division cannot use is never met.
bool is_exact_multiple(const Decimal& value, const Decimal& step);

// What the request alone must satisfy, before any read: the write target (venue, then environment), no
// automatic reversal, a stable client order ID valid for the venue (its error unchanged), a positive
// quantity, a price exactly on limit orders, and trigger fields that fit together and the market.
Status check_order_request(Exchange adapter_exchange, bool adapter_testnet, const BrokerCodes& codes,
                           const OrderRequest& request);

// The quantity in the venue's order unit: base units divided by the contract size, otherwise as given.
// An overflow of the division is an error.
Result<Decimal> venue_order_quantity(const OrderRequest& request, const InstrumentRules& rules);

// The venue quantity against the steps, minimum and maxima of its order type, then the price and trigger
// price against the tick size.
Status check_order_against_rules(const OrderRequest& request, const InstrumentRules& rules,
                                 const Decimal& venue_quantity);

// A minimum notional the rules give must be above zero: a venue minimum of zero refuses every order.
Status check_min_notional_rule(const InstrumentRules& rules);

// The price the notional is reckoned at when the request names one: its price, else its trigger price. Absent
// means the venue's last price must be read.
std::optional<Decimal> request_reference_price(const OrderRequest& request);

// The order's notional (venue quantity × contract size × reference price) must reach the rules' minimum
// notional; passes when the rules give none. An overflow of the product is an error.
Status check_min_notional(const InstrumentRules& rules, const Decimal& venue_quantity,
                          const Decimal& reference_price);

// The request's position side (and, on spot, margin and leverage) against the account's position mode.
Status check_position_side(Exchange exchange, const OrderRequest& request, PositionMode mode);

}  // namespace duru::trader
