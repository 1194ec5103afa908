// The client order ID rules of each venue, checked before any request that carries one.
#pragma once

#include <string_view>

#include "exchanges/venues/broker_codes.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// Length first ("invalid client order ID length": 1 to 32 bytes on OKX, 30 on Gate.io, 36 elsewhere), then
// characters ("invalid client order ID characters": letters and digits on OKX, also "_" and "-" elsewhere),
// then the prefix: Binance IDs begin with the configured broker prefix ("Binance client ID must retain
// <prefix>"), Gate.io IDs with "t-" and at least one more character ("Gate client ID must begin t-").
Status validate_client_order_id(Exchange exchange, const BrokerCodes& codes, std::string_view client_order_id);

}  // namespace duru::trader
