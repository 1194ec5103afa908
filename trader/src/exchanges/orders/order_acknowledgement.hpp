// Reading a venue's acknowledgement of one order write.
//
// The broker takes an acknowledged exchange order ID as proof that the venue holds this very order. Anything
// short of that proof (no ID, an ID of unexpected characters, an echoed client order ID that is not the one
// sent) leaves the write's effect unknown, so it is reported as an unknown outcome to be reconciled by the
// client order ID, never as a refusal: the order may well exist. Only OKX reports a per-order refusal inside
// a successful answer, which is a refusal with its own code.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// An exchange order ID fit to be stored and later placed in a request: one or more ASCII letters, digits,
// "-" or "_".
bool is_plain_exchange_order_id(std::string_view id);

// The exchange order ID the venue acknowledged for the order sent with `client_order_id`, "algo:" before it
// for a strategy order (never on Bybit). Unknown outcomes: "missing acknowledgement data", "missing
// acknowledgement row", "missing per-order acknowledgement", "exchange could not confirm order execution"
// (OKX 50004), "missing exchange order ID", "invalid exchange order ID acknowledgement", "acknowledgement
// client ID mismatch"; any other OKX per-order code is a refusal with that code.
Result<std::string> parse_order_acknowledgement(Exchange exchange, const nlohmann::json& body, bool strategy,
                                                const std::string& client_order_id);

}  // namespace duru::trader
