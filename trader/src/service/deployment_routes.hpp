// The deployment routes that change state. They run under the request lock; the deployment lock is taken inside.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;

// POST deployments/prepare: the deployment's description, or the preparation's refusal.
Result<nlohmann::json> prepare_deployment_route(ServiceState& state, const nlohmann::json& body);

}  // namespace duru::trader
