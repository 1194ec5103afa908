// The check a deployment instance passes before it may act: at the deployment start, at every instance start
// and at the beginning of every scheduler step.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

class Ledger;

// Nothing for an instance without a text "deployment_id". For a deployment instance, in this order, the first
// failure is the answer: the deployment record must exist ("immutable deployment missing"; ledger errors as
// they are); its "instance_id", its confirmed configuration fingerprint and the frozen projection of its
// "config" must match the instance ("frozen deployment configuration changed; activation forbidden"); the
// instance's "engine_version" must be this build's engine digest ("engine changed; reconcile/stop and prepare
// a new deployment"); its "account_revision" must be the account's revision now ("account changed after
// preparation; reconcile/stop and prepare again", or the revision's own error such as "account not found").
// Reads only.
Status verify_frozen_deployment(Ledger& ledger, const nlohmann::json& instance);

}  // namespace duru::trader
