// The identifiers the broker derives from an operation: the client order ID sent to the venue, and the hash
// that pins a protection request's content.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "exchanges/venues/broker_codes.hpp"

namespace duru::trader {

// The venue prefix followed by the first 24 lower-case hex digits of the SHA-256 of the compact JSON array
// [account ID, operation ID, suffix]. The prefix, by the account's stored exchange name compared exactly:
// "binance" the configured Binance client-ID prefix (35 characters in all), "gate" "t-duru" (30), any other
// "duru" (28). The suffix is "order" for an order, "tp" and "sl" for the legs of a protection. The same
// inputs always give the same ID, so a retried operation can only ever name the same order.
std::string make_client_order_id(const BrokerCodes& codes, std::string_view exchange, std::string_view account_id,
                                 std::string_view operation_id, std::string_view suffix);

// The client order ID an order gets when it is admitted: the same venue prefix followed by the first 24 hex
// digits of the canonical JSON hash of {"account": account ID, "operation": operation ID}.
std::string make_admitted_client_order_id(const BrokerCodes& codes, std::string_view exchange,
                                          std::string_view account_id, std::string_view operation_id);

// The 64 lower-case hex digits of the SHA-256 of the request's canonical JSON text, without its
// "confirmation_token" member when it is an object.
std::string hash_request_body(const nlohmann::json& request);

}  // namespace duru::trader
