// The capabilities document: what the executor supports on each venue, environment and market, and the fixed
// policies of automatic execution, for the user interface to show.
//
// It is a constant built afresh on every call; nothing in the executor reads it back. Its one configured part
// is "broker_identifiers", which shows the registrations the venue requests actually carry.
#pragma once

#include <nlohmann/json.hpp>

namespace duru::trader {

// The whole document; `broker_identifiers` is placed as it is under "broker_identifiers".
nlohmann::json build_capabilities_document(const nlohmann::json& broker_identifiers);

}  // namespace duru::trader
