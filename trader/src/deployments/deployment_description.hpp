// What the API shows of a deployment: its stored record joined with its instance, under one state word.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

class Ledger;

// The deployment record as stored when it has no text "instance_id" (its precheck failed); otherwise the record
// with "status" replaced by the state derived from its instance, "error" taken from the instance when the
// instance has one, and "instance" holding the whole instance record. "deployment not found" and "deployment
// instance missing; reconciliation required"; ledger errors as they are. Reads only.
Result<nlohmann::json> describe_deployment(Ledger& ledger, const std::string& deployment_id);

// The described state of a deployment whose instance is `instance`.
std::string described_deployment_state(const nlohmann::json& deployment, const nlohmann::json& instance);

}  // namespace duru::trader
