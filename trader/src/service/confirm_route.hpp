// POST confirm: issues the one-time token a guarded route will consume.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;

// The body's "action" (a non-empty text, else "action is required") and "payload" (null when missing) go to
// create_confirmation; its answer is the route's.
Result<nlohmann::json> confirm_route(ServiceState& state, const nlohmann::json& body);

}  // namespace duru::trader
