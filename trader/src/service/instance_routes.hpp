// The instance routes: creating and checking instance configurations, and starting, pausing, resuming and
// stopping instances. They run under their account's lock.
#pragma once

#include <string>
#include <string_view>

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

// POST instances/{id}/{action}: "unknown instance action" for a word other than "start", "pause", "resume" and
// "stop"; a start of a deployment's instance is refused ("backtest deployments require configuration-bound
// deployment.start authorization"). Every action but "pause" consumes an "instance.<action>" confirmation whose
// payload is the body (null reads as {}; another non-object fails with "instance authorization must be an
// object") with "id" set to the path id unless it names "instance_id"; an "id" or "instance_id" other than the
// path id fails with "instance authorization/path mismatch". Then the instance control's answer.
Result<nlohmann::json> control_instance_route(ServiceState& state, const std::string& id, std::string_view action,
                                              const nlohmann::json& body);

}  // namespace duru::trader
