// The capabilities document: what the executor supports on each venue, environment and market, and the fixed
// policies of automatic execution, for the user interface to show.
//
// It is a constant built afresh on every call; nothing in the executor reads it back. Its one configured part
// is "broker_identifiers", which shows the registrations the venue requests actually carry.
#pragma once

#include <nlohmann/json.hpp>

#include "exchanges/venues/broker_codes.hpp"

namespace duru::trader {

// The whole document, its "broker_identifiers" showing `codes` (the process's configured codes in the
// program, so the document names exactly what the requests carry).
nlohmann::json build_capabilities_document(const BrokerCodes& codes);

}  // namespace duru::trader
