// The instance routes that create and check instance configurations. They run under the request lock.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;

// POST instances: the body must be an object ("instance configuration must be an object") of configuration keys
// only ("runtime state, ownership, pending intents and unknown fields cannot be supplied in instance
// configuration"); it must pass the precheck; the new record (status "draft", a fresh UUID v4 id) is stored and
// the event "instance.created" {"id", "source_sha256"} appended. The answer is the record.
Result<nlohmann::json> create_instance_route(ServiceState& state, const nlohmann::json& body);

// POST instances/precheck: the precheck's report of the body as it is.
Result<nlohmann::json> precheck_instance_route(ServiceState& state, const nlohmann::json& body);

}  // namespace duru::trader
