// The JSON form of a live order intent, the one every part of the service passes around: inside intent records,
// in an instance's "pending_entry" and "bracket", and to the order paths that act on it.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "live/live_intent.hpp"
#include "support/error.hpp"

namespace duru::trader {

// {"body", "duru_id", "intent_id", "timestamp"}; the body by kind: entry {"direction", "kind", "limit" (null for
// a market entry), "quantity"}, close {"entry_id" (null for all), "kind"}, bracket {"entry_id", "kind",
// "limit", "stop"}, cancel and cancel_all {"kind"}. Prices and quantities are shortest plain decimal texts.
nlohmann::json intent_to_json(const LiveIntent& intent);

// The intent record id "<activation_id>:<intent_id>".
std::string intent_record_id(std::string_view activation_id, std::string_view intent_id);

// {"instance_id", "intent", "status": "prepared"}.
nlohmann::json intent_record(const nlohmann::json& instance_id, nlohmann::json intent);

}  // namespace duru::trader
