// The checks a protection passes before any leg is sent.
//
// A protection closes part of an open futures position with a take-profit leg, a stop-loss leg or both, each
// a separate closing order with an explicit quantity and its own client order ID. Every check here is a plain
// function of values already read, and a refusal means no leg was sent. They run in the order declared.
#pragma once

#include "common/decimal.hpp"
#include "exchanges/venues/broker_codes.hpp"
#include "exchanges/venues/position_mode.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"
#include "wire/result_records.hpp"
#include "wire/set_tpsl_request.hpp"

namespace duru::trader {

// What the request alone must satisfy: the write target, a futures market ("native spot protection is not
// supported"), an explicit quantity, at least one price, a take-profit order type only beside its price,
// distinct client IDs, and a valid client ID for every leg that has a price.
Status check_protection_request(Exchange adapter_exchange, bool adapter_testnet, const BrokerCodes& codes,
                                const SetTpSlRequest& request);

// The request's quantity in venue units: divided by the contract size when given in base units, where the
// division must be exact ("invalid protection quantity"), otherwise as given. Needs the quantity present.
Result<Decimal> protection_quantity(const SetTpSlRequest& request, const InstrumentRules& rules);

// The quantity against the instrument's step, minimum and maxima (the market bounds only when some leg is a
// market order), then each leg's price against the tick and the minimum notional.
Status check_protection_against_rules(const SetTpSlRequest& request, const InstrumentRules& rules,
                                      const Decimal& quantity);

// The request's position side against the account's mode: net or both in one-way mode, the side the
// closing orders close in hedge mode; Gate.io hedge protections are refused.
Status check_protection_position(Exchange exchange, const SetTpSlRequest& request, PositionMode mode);

}  // namespace duru::trader
