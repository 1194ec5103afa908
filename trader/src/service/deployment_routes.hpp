// The deployment routes that change state. They run under their account's lock; the deployment lock is taken inside.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;

// POST deployments/prepare: the deployment's description, or the preparation's refusal.
Result<nlohmann::json> prepare_deployment_route(ServiceState& state, const nlohmann::json& body);

// POST deployments/{id}/start, under the deployment lock: the body may hold only "deployment_id",
// "configuration_fingerprint" and "confirmation_token" ("unknown or controlled start authorization field"); the
// deployment must exist ("deployment not found") and the body less its token must equal its confirmation
// payload ("deployment authorization does not match the complete frozen configuration"). A start requested
// before is answered with the description and consumes nothing. Otherwise the deployment must be prepared with a
// successful precheck ("deployment precheck did not succeed"), its instance present ("instance_id is required",
// "deployment instance missing"), frozen and still a draft ("deployment already activated; query state instead
// of starting again"); the "deployment.start" confirmation is consumed, the start stored as requested
// ("start_requested", "status" "starting", "started_at") and the instance started. A failed start is stored as
// the deployment's (and, without one, the instance's) error with the deployment "failed", and still answered
// with the description.
Result<nlohmann::json> start_deployment_route(ServiceState& state, const std::string& deployment_id,
                                              const nlohmann::json& body);

}  // namespace duru::trader
